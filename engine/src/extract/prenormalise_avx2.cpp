// Compiled with AVX2 enabled (see engine/CMakeLists.txt); runs only on
// processors that have AVX2.
#include "extract/prenormalise_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <immintrin.h>

namespace brellin {

int32_t crossSmoothRowAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                           uint8_t* out, int32_t x, int32_t width) {
    // A sum is at most 1530, and for such sums the high half of
    // sum x 10923 is exactly sum / 6.
    const __m256i sixth = _mm256_set1_epi16(10923);
    auto load = [](const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    for (; x + 17 <= width; x += 16) {
        const __m256i centre = load(row + x);
        const __m256i sum = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_add_epi16(load(above + x), load(below + x)),
                             _mm256_add_epi16(load(row + x - 1), load(row + x + 1))),
            _mm256_add_epi16(centre, centre));
        const __m256i mean = _mm256_mulhi_epu16(sum, sixth);
        // Bytes 0-7 of each lane hold its eight means; the two lanes' first
        // halves side by side.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(mean, mean), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
    }
    return x;
}

}  // namespace brellin

#else

namespace brellin {

int32_t crossSmoothRowAvx2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t x,
                           int32_t) {
    return x;
}

}  // namespace brellin

#endif
