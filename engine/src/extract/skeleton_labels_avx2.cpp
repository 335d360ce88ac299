// Compiled with AVX2 enabled (see engine/CMakeLists.txt): only functions of
// internal linkage and the entry point live here, and the entry point runs
// only on processors that have AVX2.
#include "extract/skeleton_labels_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <immintrin.h>

#include "extract/skeleton_label_rows.h"

namespace brellin {
namespace {

struct Avx2LabelLanes {
    using V = __m256i;
    static constexpr int32_t kLanes = 32;
    static constexpr uint32_t kAllLanes = 0xFFFFFFFFu;
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V butNot(V a, V b) { return _mm256_andnot_si256(b, a); }
    static V differ(V a, V b) { return _mm256_xor_si256(a, b); }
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
    static V firstLanes(int32_t n) {
        const V lanes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                         19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(n)), lanes);
    }
    template <int N>
    static V shiftIn(V before, V v) {
        // (before's high half, v's low half), then each half shifted by N
        // bytes with the bytes of the half before it coming in.
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - N);
    }
};

}  // namespace

bool labelFromUnchangedBitsAvx2(const SkeletonImage& image, int32_t firstColumn,
                                int32_t lastColumn, int32_t firstRow, int32_t lastRow,
                                std::vector<uint8_t>* scratch) {
    return labelFromUnchangedBits<Avx2LabelLanes>(image, firstColumn, lastColumn, firstRow, lastRow,
                                                  scratch);
}

}  // namespace brellin

#else

namespace brellin {

bool labelFromUnchangedBitsAvx2(const SkeletonImage&, int32_t, int32_t, int32_t, int32_t,
                                std::vector<uint8_t>*) {
    return false;
}

}  // namespace brellin

#endif
