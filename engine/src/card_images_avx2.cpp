// Compiled with AVX2 enabled (see engine/CMakeLists.txt): the entry point
// runs only on processors that have AVX2.
#include "card_images_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <immintrin.h>

namespace brellin {

void resampleAcrossAvx2(const uint8_t* row, const ResampleGroupPair* pairs, std::size_t count,
                        uint8_t* out) {
    // The division by 10 of sums up to 2550: the high half of x times
    // 52429, shifted by 3, exact for every x below 2^16.
    const __m256i tenth = _mm256_set1_epi16(static_cast<int16_t>(52429));
    for (std::size_t k = 0; k < count; ++k) {
        const ResampleGroupPair& pair = pairs[k];
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + pair.base[0]));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + pair.base[1]));
        const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        // Each column's two source bytes side by side, then weighted and
        // added in one step (products at most 2550: no saturation).
        const __m256i picked = _mm256_shuffle_epi8(
            bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair.picks.data())));
        const __m256i sums = _mm256_maddubs_epi16(
            picked, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair.weights.data())));
        const __m256i tenths = _mm256_srli_epi16(_mm256_mulhi_epu16(sums, tenth), 3);
        // Bytes: lane 0 holds columns 0..7 (twice), lane 1 columns 8..15.
        const __m256i packed = _mm256_packus_epi16(tenths, tenths);
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm256_castsi256_si128(ordered));
    }
}

}  // namespace brellin

#else

namespace brellin {

void resampleAcrossAvx2(const uint8_t*, const ResampleGroupPair*, std::size_t, uint8_t*) {}

}  // namespace brellin

#endif
