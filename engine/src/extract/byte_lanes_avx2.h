#ifndef BRELLIN_EXTRACT_BYTE_LANES_AVX2_H
#define BRELLIN_EXTRACT_BYTE_LANES_AVX2_H

// Thirty-two byte lanes of an AVX2 register: the operations of
// byte_lanes_sse2.h, for the translation units compiled with AVX2 enabled
// (only those may include this file). Internal linkage for the same reason
// as there.

#include <immintrin.h>

#include <cstdint>

namespace brellin {
namespace {

struct Avx2Lanes {
    using V = __m256i;
    static constexpr int32_t kLanes = 32;
    static constexpr uint32_t kAllLanes = 0xFFFFFFFFu;
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V butNot(V a, V b) { return _mm256_andnot_si256(b, a); }
    static V differ(V a, V b) { return _mm256_xor_si256(a, b); }
    static V flip(V a) { return _mm256_xor_si256(a, _mm256_set1_epi8(-1)); }
    static V minU8(V a, V b) { return _mm256_min_epu8(a, b); }
    static V maxU8(V a, V b) { return _mm256_max_epu8(a, b); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V splat(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static V zero() { return _mm256_setzero_si256(); }
    static uint32_t bits(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    static V add8(V a, V b) { return _mm256_add_epi8(a, b); }
    static V sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    template <int N>
    static V shl16(V v) {
        return _mm256_slli_epi16(v, N);
    }
    template <int N>
    static V shr16(V v) {
        return _mm256_srli_epi16(v, N);
    }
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
    // Lanes 0 .. n - 1 all ones.
    static V firstLanes(int32_t n) {
        const V lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                         19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(n)), lanes);
    }
    // v moved up by N lanes, the last N lanes of before coming in below:
    // (before's high half, v's low half), then each half shifted by N bytes
    // with the bytes of the half before it coming in.
    template <int N>
    static V shiftIn(V before, V v) {
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - N);
    }
};

}  // namespace
}  // namespace brellin

#endif  // BRELLIN_EXTRACT_BYTE_LANES_AVX2_H
