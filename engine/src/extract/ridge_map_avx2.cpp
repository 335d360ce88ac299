// Compiled with AVX2 enabled (see engine/CMakeLists.txt): only functions of
// internal linkage and the entry point live here, and the entry point runs
// only on processors that have AVX2.
#include "extract/ridge_map_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <immintrin.h>

#include "extract/ridge_map.h"

namespace brellin {
namespace {

// The 16 bytes at p as 16-bit lanes.
inline __m256i widen16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

void classifyRun16Avx2(const uint8_t* centre, const RidgeTapStep* mirrored, std::size_t mirroredCount,
                       const RidgeTapStep* plain, std::size_t plainCount, int32_t threshold,
                       uint8_t* out) {
    // Sums of pixels 0-3 and 8-11 in low, 4-7 and 12-15 in high (the 16-bit
    // unpacks work within each 128-bit half).
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    auto add = [&](__m256i first, __m256i second, const RidgeTapStep& s) {
        const __m256i weights = _mm256_set1_epi32(s.packed[0]);
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights));
    };
    for (std::size_t k = 0; k < mirroredCount; ++k) {
        const RidgeTapStep& s = mirrored[k];
        add(_mm256_add_epi16(widen16(centre + s.first), widen16(centre - s.first)),
            _mm256_add_epi16(widen16(centre + s.second), widen16(centre - s.second)), s);
    }
    for (std::size_t k = 0; k < plainCount; ++k) {
        const RidgeTapStep& s = plain[k];
        add(widen16(centre + s.first), widen16(centre + s.second), s);
    }
    const __m256i limit = _mm256_set1_epi32(threshold);
    // Pixels 0-7 and 8-15 in order, -1 above the threshold, as 16-bit lanes.
    const __m256i above = _mm256_packs_epi32(_mm256_cmpgt_epi32(low, limit), _mm256_cmpgt_epi32(high, limit));
    const __m256i values = _mm256_and_si256(above, _mm256_set1_epi16(kOtherPixel));
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

void classifyRun8Avx2(const uint8_t* centre, const RidgeTapStep* mirrored, std::size_t mirroredCount,
                      const RidgeTapStep* plain, std::size_t plainCount, int32_t threshold,
                      uint8_t* out) {
    // The bytes of a step's two taps interleaved (first, second for each
    // pixel), widened: one multiply-add gives the eight pixels' terms.
    auto load8 = [](const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    auto pairs = [&](std::ptrdiff_t first, std::ptrdiff_t second) {
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(load8(centre + first), load8(centre + second)));
    };
    __m256i sum = _mm256_setzero_si256();
    for (std::size_t k = 0; k < mirroredCount; ++k) {
        const RidgeTapStep& s = mirrored[k];
        const __m256i values = _mm256_add_epi16(pairs(s.first, s.second), pairs(-s.first, -s.second));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(values, _mm256_set1_epi32(s.packed[0])));
    }
    for (std::size_t k = 0; k < plainCount; ++k) {
        const RidgeTapStep& s = plain[k];
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pairs(s.first, s.second), _mm256_set1_epi32(s.packed[0])));
    }
    const __m256i above = _mm256_cmpgt_epi32(sum, _mm256_set1_epi32(threshold));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(above), _mm256_extracti128_si256(above, 1));
    const __m128i bytes = _mm_packus_epi16(_mm_and_si128(words, _mm_set1_epi16(kOtherPixel)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
}

}  // namespace brellin

#else

namespace brellin {

void classifyRun16Avx2(const uint8_t*, const RidgeTapStep*, std::size_t, const RidgeTapStep*, std::size_t,
                       int32_t, uint8_t*) {}

void classifyRun8Avx2(const uint8_t*, const RidgeTapStep*, std::size_t, const RidgeTapStep*, std::size_t,
                      int32_t, uint8_t*) {}

}  // namespace brellin

#endif
