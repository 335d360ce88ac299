// Compiled with AVX2 enabled (see engine/CMakeLists.txt): only functions of
// internal linkage and the entry point live here, and the entry point runs
// only on processors that have AVX2.
#include "extract/thinning_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <immintrin.h>

#include "extract/thinning_stretches.h"

namespace brellin {
namespace {

struct Avx2Lanes {
    using V = __m256i;
    static constexpr int32_t kLanes = 32;
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V butNot(V a, V b) { return _mm256_andnot_si256(b, a); }
    static V flip(V a) { return _mm256_xor_si256(a, _mm256_set1_epi8(-1)); }
    static V minU8(V a, V b) { return _mm256_min_epu8(a, b); }
    static V maxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V splat(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static uint32_t bits(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    // Byte k / 8 of bits spread over lanes 8 x (k / 8) .. + 7, then each lane
    // tests its own bit.
    static V laneMask(uint32_t bits) {
        const V spread = _mm256_shuffle_epi8(
            _mm256_set1_epi32(static_cast<int32_t>(bits)),
            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                             3, 3, 3, 3, 3, 3, 3, 3));
        const V select = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ULL));
        return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
    }
    static V firstLane() { return _mm256_setr_epi32(0xFF, 0, 0, 0, 0, 0, 0, 0); }
    template <int N>
    static V shiftIn(V before, V v) {
        // (before's high half, v's low half), then each half shifted by N
        // bytes with the bytes of the half before it coming in.
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - N);
    }
};

}  // namespace

PeelPosition peelRowsAvx2(const PeelPass& pass, uint8_t i, PeelPosition at) {
    const StretchMarks<Avx2Lanes> marks(Marks{i, static_cast<uint8_t>(200 - i)});
    return peelRows<Avx2Lanes>(pass, marks, at);
}

int32_t pruneRowAvx2(uint8_t* row, std::ptrdiff_t width, int32_t x, int32_t endColumn,
                     std::size_t limit) {
    return pruneStretches<Avx2Lanes>(row, width, x, endColumn, limit);
}

}  // namespace brellin

#else

namespace brellin {

PeelPosition peelRowsAvx2(const PeelPass&, uint8_t, PeelPosition at) { return at; }

int32_t pruneRowAvx2(uint8_t*, std::ptrdiff_t, int32_t x, int32_t, std::size_t) { return x; }

}  // namespace brellin

#endif
