#ifndef BRELLIN_EXTRACT_BYTE_LANES_SSE2_H
#define BRELLIN_EXTRACT_BYTE_LANES_SSE2_H

// Sixteen byte lanes of an SSE2 register, in the vocabulary the stretch scans
// of thinning, pruning and skeleton labelling are written in (see
// thinning_stretches.h and skeleton_label_rows.h); byte_lanes_avx2.h gives
// the same operations on thirty-two lanes.
//
// Internal linkage on purpose: the translation units built for AVX2 include
// the AVX2 twin of this file, and no inline function compiled there may stand
// in for one compiled here.

#include <emmintrin.h>

#include <cstdint>

namespace brellin {
namespace {

struct Sse2Lanes {
    using V = __m128i;
    static constexpr int32_t kLanes = 16;
    static constexpr uint32_t kAllLanes = 0xFFFFu;
    static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V both(V a, V b) { return _mm_and_si128(a, b); }
    static V either(V a, V b) { return _mm_or_si128(a, b); }
    static V butNot(V a, V b) { return _mm_andnot_si128(b, a); }
    static V differ(V a, V b) { return _mm_xor_si128(a, b); }
    static V flip(V a) { return _mm_xor_si128(a, _mm_set1_epi8(-1)); }
    static V minU8(V a, V b) { return _mm_min_epu8(a, b); }
    static V maxU8(V a, V b) { return _mm_max_epu8(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V splat(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static V zero() { return _mm_setzero_si128(); }
    static uint32_t bits(V v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
    static V add8(V a, V b) { return _mm_add_epi8(a, b); }
    static V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    template <int N>
    static V shl16(V v) {
        return _mm_slli_epi16(v, N);
    }
    template <int N>
    static V shr16(V v) {
        return _mm_srli_epi16(v, N);
    }
    // Lane k all ones when bit k of bits is set.
    static V laneMask(uint32_t bits) {
        const V low = _mm_set1_epi8(static_cast<char>(bits & 0xFFu));
        const V high = _mm_set1_epi8(static_cast<char>((bits >> 8) & 0xFFu));
        const V select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
        return _mm_cmpeq_epi8(_mm_and_si128(_mm_unpacklo_epi64(low, high), select), select);
    }
    static V firstLane() { return _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    // Lanes 0 .. n - 1 all ones.
    static V firstLanes(int32_t n) {
        return _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                              _mm_set1_epi8(static_cast<char>(n)));
    }
    // v moved up by N lanes, the last N lanes of before coming in below.
    template <int N>
    static V shiftIn(V before, V v) {
        return _mm_or_si128(_mm_slli_si128(v, N), _mm_srli_si128(before, 16 - N));
    }
};

}  // namespace
}  // namespace brellin

#endif  // BRELLIN_EXTRACT_BYTE_LANES_SSE2_H
