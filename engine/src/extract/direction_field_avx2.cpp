// Compiled with AVX2 enabled (see engine/CMakeLists.txt): only functions of
// internal linkage and the entry point live here, and the entry point runs
// only on processors that have AVX2.
#include "extract/direction_field_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <immintrin.h>

#include <cstring>

#include "extract/direction_field.h"
#include "extract/direction_rule_lanes.h"
#include "extract/direction_tables.h"

namespace brellin {
namespace {

// x / 100 as in the SSE2 rule: the high bits of x times a reciprocal.
constexpr uint64_t kHundredth = ((uint64_t{1} << 38) + 99) / 100;

struct Avx2DirectionLanes {
    using V = __m256i;
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    template <int N>
    static V shiftLeft(V a) { return _mm256_slli_epi32(a, N); }
    static V signOf(V a) { return _mm256_srai_epi32(a, 31); }
    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V butNot(V a, V b) { return _mm256_andnot_si256(b, a); }
    static V differ(V a, V b) { return _mm256_xor_si256(a, b); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    static V greater(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V select(V mask, V ifSet, V otherwise) { return _mm256_blendv_epi8(otherwise, ifSet, mask); }
    static V maximum(V a, V b) { return _mm256_max_epi32(a, b); }
    static V splat(int32_t v) { return _mm256_set1_epi32(v); }
    static V zero() { return _mm256_setzero_si256(); }
    // Truncating quotients through doubles, four lanes per division, as the
    // SSE2 rule does them two at a time (the same roundings).
    static V quotient(V num, V den) {
        const __m128i low = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(num)),
                                                              _mm256_cvtepi32_pd(_mm256_castsi256_si128(den))));
        const __m128i high =
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(num, 1)),
                                              _mm256_cvtepi32_pd(_mm256_extracti128_si256(den, 1))));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    static V productQuotient(V a, V b, double divisor) {
        const __m256d d = _mm256_set1_pd(divisor);
        const __m128i low = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                                        _mm256_cvtepi32_pd(_mm256_castsi256_si128(b))),
                          d));
        const __m128i high = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)),
                                        _mm256_cvtepi32_pd(_mm256_extracti128_si256(b, 1))),
                          d));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    static V quotientBy100(V x) {
        const V reciprocal = _mm256_set1_epi32(static_cast<int32_t>(kHundredth));
        const V even = _mm256_srli_epi64(_mm256_mul_epu32(x, reciprocal), 38);
        const V odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), reciprocal), 38);
        return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    }
};

// Four pixels' interleaved sums as one register per sampled direction.
inline void transpose4(const int32_t* sums, __m128i& s0, __m128i& s1, __m128i& s2, __m128i& s3) {
    const __m128i* p = reinterpret_cast<const __m128i*>(sums);
    const __m128i r0 = _mm_loadu_si128(p), r1 = _mm_loadu_si128(p + 1);
    const __m128i r2 = _mm_loadu_si128(p + 2), r3 = _mm_loadu_si128(p + 3);
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    s0 = _mm_unpacklo_epi64(t0, t1);
    s1 = _mm_unpackhi_epi64(t0, t1);
    s2 = _mm_unpacklo_epi64(t2, t3);
    s3 = _mm_unpackhi_epi64(t2, t3);
}

inline __m256i join(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

}  // namespace

std::size_t pixelDirectionsAvx2(const int32_t* sums, std::size_t count, int32_t flatLimit,
                                uint8_t* directions, uint8_t* clarity) {
    const __m256i limit = _mm256_set1_epi32(flatLimit);
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    std::size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m128i a0, a1, a2, a3, b0, b1, b2, b3;
        transpose4(sums + 4 * x, a0, a1, a2, a3);
        transpose4(sums + 4 * x + 16, b0, b1, b2, b3);
        __m256i direction, clear;
        directionRuleLanes<Avx2DirectionLanes>(join(a0, b0), join(a1, b1), join(a2, b2), join(a3, b3), limit,
                                               kUndefinedDirection, direction, clear);
        // Low bytes of the lanes, as the scalar casts keep them: per half
        // four directions then four clarities.
        const __m256i words =
            _mm256_packs_epi32(_mm256_and_si256(direction, lowByte), _mm256_and_si256(clear, lowByte));
        const __m256i bytes = _mm256_packus_epi16(words, _mm256_setzero_si256());
        const __m128i low = _mm256_castsi256_si128(bytes);    // d0-3 c0-3
        const __m128i high = _mm256_extracti128_si256(bytes, 1);  // d4-7 c4-7
        const __m128i ordered = _mm_unpacklo_epi32(low, high);  // d0-3 d4-7 c0-3 c4-7
        _mm_storel_epi64(reinterpret_cast<__m128i*>(directions + x), ordered);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(clarity + x), _mm_srli_si128(ordered, 8));
    }
    return x;
}

namespace {

// The quotients sum / kKernelWeightTotal of four group sums (lanes (y, x),
// (y + 1, x), (y, x + 1), (y + 1, x + 1), each below 256 x the total) as
// the high bits of sum x kSmoothReciprocal, stored to out0[0], out0[1]
// (row y) and out1[0], out1[1].
inline void storeGroup(__m128i sum, __m128i reciprocal, uint8_t* out0, uint8_t* out1) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sum, reciprocal), kSmoothShift);
    const __m128i odd =
        _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), reciprocal), kSmoothShift);
    // Quotients of lanes 0 and 2 at bytes 0 and 8, of lanes 1 and 3 at
    // bytes 1 and 9.
    const __m128i bytes = _mm_or_si128(even, _mm_slli_epi64(odd, 8));
    const uint32_t both = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(
        bytes, _mm_setr_epi8(0, 8, 1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
    const uint16_t upper = static_cast<uint16_t>(both);
    const uint16_t lower = static_cast<uint16_t>(both >> 16);
    std::memcpy(out0, &upper, 2);
    std::memcpy(out1, &lower, 2);
}

inline __m128i loadWords2(const uint32_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

namespace {

// The groups of a row pair from column x; Sink(sums, x) takes the four
// sums of group x. Plain: stops at the first group without a direction.
// Every: those groups go through the last kernel (kDirectionCount).
enum class GroupKernels { plain, every };

template <GroupKernels Kernels, typename Sink>
[[gnu::always_inline]] inline int32_t runPixelGroups(const uint32_t* patchCentre,
                                                     const uint8_t* directionRow,
                                                     const SmoothingKernelSteps* kernels,
                                                     int32_t x, int32_t lastColumn, Sink sink) {
    // One group, a step of two taps: the bytes of (tap, mirror) side by
    // side, pixel by pixel, the first and the second tap taking turns, so
    // that the step's two weight pairs repeat every 64 bits.
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    while (x + 1 <= lastColumn) {
        uint8_t d = directionRow[x / 2] & kDirectionValueBits;
        if (d >= kDirectionCount) {
            if constexpr (Kernels == GroupKernels::plain) {
                break;
            }
            d = kDirectionCount;
        }
        const SmoothingKernelSteps& k = kernels[d];
        const uint32_t* pc = patchCentre + x / 2;
        auto same = [&](int32_t group) {
            const uint8_t other = directionRow[x / 2 + group] & kDirectionValueBits;
            return other == d || (Kernels == GroupKernels::every && d == kDirectionCount &&
                                   other >= kDirectionCount);
        };
        auto weightOf = [&](int32_t t) {
            return _mm256_set1_epi32(static_cast<int32_t>(k.weightPair[t]));
        };
        if (x + 7 <= lastColumn && same(1) && same(2) && same(3)) {
            // Four neighbouring groups with one kernel: the four words of a
            // read widened to 16 bits, the words of tap and mirror
            // interleaved; groups 0 and 2 come out in the halves of one
            // sum, 1 and 3 in those of the other.
            __m256i first = _mm256_setzero_si256();
            __m256i second = _mm256_setzero_si256();
#pragma GCC unroll 10
            for (int32_t t = 0; t < 2 * kSmoothingSteps; ++t) {
                const __m256i tap = _mm256_cvtepu8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pc + k.read[2 * t])));
                const __m256i mirror = _mm256_cvtepu8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(pc + k.read[2 * t + 1])));
                const __m256i weight = weightOf(t);
                first = _mm256_add_epi32(first, _mm256_madd_epi16(_mm256_unpacklo_epi16(tap, mirror), weight));
                second = _mm256_add_epi32(second, _mm256_madd_epi16(_mm256_unpackhi_epi16(tap, mirror), weight));
            }
            sink(_mm256_castsi256_si128(first), x);
            sink(_mm256_castsi256_si128(second), x + 2);
            sink(_mm256_extracti128_si256(first, 1), x + 4);
            sink(_mm256_extracti128_si256(second, 1), x + 6);
            x += 8;
            continue;
        }
        if (x + 3 <= lastColumn && same(1)) {
            // Two neighbouring groups with one kernel: their words of each
            // read lie side by side, one 64-bit read for both; the first
            // group's sums in the low half of acc, the second's in the high.
            __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 5
            for (int32_t s = 0; s < kSmoothingSteps; ++s) {
                const int32_t* r = k.read.data() + 4 * s;
                const __m128i first = _mm_unpacklo_epi8(loadWords2(pc + r[0]), loadWords2(pc + r[1]));
                const __m128i second = _mm_unpacklo_epi8(loadWords2(pc + r[2]), loadWords2(pc + r[3]));
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_cvtepu8_epi16(first), weightOf(2 * s)));
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_cvtepu8_epi16(second), weightOf(2 * s + 1)));
            }
            sink(_mm256_castsi256_si128(acc), x);
            sink(_mm256_extracti128_si256(acc, 1), x + 2);
            x += 4;
            continue;
        }
        __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 5
        for (int32_t s = 0; s < kSmoothingSteps; ++s) {
            const int32_t* r = k.read.data() + 4 * s;
            __m128i v = _mm_cvtsi32_si128(static_cast<int32_t>(pc[r[0]]));
            v = _mm_insert_epi32(v, static_cast<int32_t>(pc[r[1]]), 1);
            v = _mm_insert_epi32(v, static_cast<int32_t>(pc[r[2]]), 2);
            v = _mm_insert_epi32(v, static_cast<int32_t>(pc[r[3]]), 3);
            const __m256i words = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(v, interleave));
            int64_t pairs = 0;
            std::memcpy(&pairs, k.weightPair.data() + 2 * s, sizeof pairs);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(words, _mm256_set1_epi64x(pairs)));
        }
        // Lanes: pixel 0 of the first taps, of the second, pixel 1 of the
        // first, of the second, and so on; each pixel's two added.
        const __m256i pixels = _mm256_hadd_epi32(acc, acc);
        sink(_mm_unpacklo_epi64(_mm256_castsi256_si128(pixels), _mm256_extracti128_si256(pixels, 1)), x);
        x += 2;
    }
    return x;
}

}  // namespace

int32_t rowDifferencesAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                           int32_t x, int32_t width, uint16_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    auto load = [](const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    auto absDiff = [](__m256i a, __m256i b) {
        return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
    };
    // Widened sums of pixels 0-7 and 16-23 (low) or 8-15 and 24-31 (high)
    // of the 32, one 128-bit lane each.
    auto low = [&](__m256i first, __m256i second) {
        return _mm256_add_epi16(_mm256_unpacklo_epi8(first, zero), _mm256_unpacklo_epi8(second, zero));
    };
    auto high = [&](__m256i first, __m256i second) {
        return _mm256_add_epi16(_mm256_unpackhi_epi8(first, zero), _mm256_unpackhi_epi8(second, zero));
    };
    // Eight pixels of each lane, four directions interleaved: pixels 0-7 of
    // the first lane go to target, those of the second to target + 64.
    auto store = [](uint16_t* target, __m256i d0, __m256i d1, __m256i d2, __m256i d3) {
        const __m256i a = _mm256_unpacklo_epi16(d0, d1);
        const __m256i b = _mm256_unpacklo_epi16(d2, d3);
        const __m256i c = _mm256_unpackhi_epi16(d0, d1);
        const __m256i d = _mm256_unpackhi_epi16(d2, d3);
        const __m256i p01 = _mm256_unpacklo_epi32(a, b), p23 = _mm256_unpackhi_epi32(a, b);
        const __m256i p45 = _mm256_unpacklo_epi32(c, d), p67 = _mm256_unpackhi_epi32(c, d);
        __m256i* t = reinterpret_cast<__m256i*>(target);
        __m256i* u = reinterpret_cast<__m256i*>(target + 64);
        _mm256_storeu_si256(t, _mm256_permute2x128_si256(p01, p23, 0x20));
        _mm256_storeu_si256(t + 1, _mm256_permute2x128_si256(p45, p67, 0x20));
        _mm256_storeu_si256(u, _mm256_permute2x128_si256(p01, p23, 0x31));
        _mm256_storeu_si256(u + 1, _mm256_permute2x128_si256(p45, p67, 0x31));
    };
    for (; x + 33 <= width; x += 32) {
        const __m256i g = load(row + x);
        const __m256i a0 = absDiff(g, load(row + x - 1)), b0 = absDiff(g, load(row + x + 1));
        const __m256i a1 = absDiff(g, load(above + x - 1)), b1 = absDiff(g, load(below + x + 1));
        const __m256i a2 = absDiff(g, load(above + x)), b2 = absDiff(g, load(below + x));
        const __m256i a3 = absDiff(g, load(above + x + 1)), b3 = absDiff(g, load(below + x - 1));
        uint16_t* target = out + 4 * static_cast<std::size_t>(x);
        store(target, low(a0, b0), low(a1, b1), low(a2, b2), low(a3, b3));
        store(target + 32, high(a0, b0), high(a1, b1), high(a2, b2), high(a3, b3));
    }
    return x;
}

int32_t smoothPixelGroupsAvx2(const uint32_t* patchCentre, const uint8_t* directionRow,
                              const SmoothingKernelSteps* kernels, uint8_t* out0, uint8_t* out1,
                              int32_t x, int32_t lastColumn) {
    const __m128i reciprocal = _mm_set1_epi32(static_cast<int32_t>(kSmoothReciprocal));
    return runPixelGroups<GroupKernels::plain>(
        patchCentre, directionRow, kernels, x, lastColumn, [&](__m128i sum, int32_t at) {
            storeGroup(sum, reciprocal, out0 + at, out1 + at);
        });
}

void sumPixelGroupsAvx2(const uint32_t* patchCentre, const uint8_t* directionRow,
                        const SmoothingKernelSteps* kernels, int32_t* sums, int32_t x,
                        int32_t lastColumn) {
    runPixelGroups<GroupKernels::every>(patchCentre, directionRow, kernels, x, lastColumn,
                                        [&](__m128i sum, int32_t at) {
                                            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 2 * at), sum);
                                        });
}

}  // namespace brellin

#else

namespace brellin {

int32_t rowDifferencesAvx2(const uint8_t*, const uint8_t*, const uint8_t*, int32_t x, int32_t,
                           uint16_t*) {
    return x;
}

std::size_t pixelDirectionsAvx2(const int32_t*, std::size_t, int32_t, uint8_t*, uint8_t*) { return 0; }

int32_t smoothPixelGroupsAvx2(const uint32_t*, const uint8_t*, const SmoothingKernelSteps*,
                              uint8_t*, uint8_t*, int32_t x, int32_t) {
    return x;
}

void sumPixelGroupsAvx2(const uint32_t*, const uint8_t*, const SmoothingKernelSteps*, int32_t*,
                        int32_t, int32_t) {}

}  // namespace brellin

#endif
