#include "extract/prenormalise.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "extract/prenormalise_avx2.h"

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace brellin {

void crossSmooth(int32_t width, int32_t height, std::span<uint8_t> image) {
    if (width <= 0 || height <= 0 ||
        image.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return;
    }
    const int32_t w = width;
    // A computed row goes back into the image only after the next row has
    // been computed, so every value comes from the unsmoothed image. The
    // first and last column of both buffers stay white.
    std::vector<uint8_t> current(w, 255);
    std::vector<uint8_t> previous(w, 255);
    uint8_t* pixels = image.data();
    const bool wide = avx2Available();
    for (int32_t y = 1; y <= height - 2; ++y) {
        const uint8_t* above = pixels + static_cast<size_t>(y - 1) * w;
        const uint8_t* row = above + w;
        const uint8_t* below = row + w;
        int32_t x = 1;
        if (wide) {
            x = crossSmoothRowAvx2(above, row, below, current.data(), x, w);
        }
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Eight pixels at a time; a sum is at most 1530, and for such sums
        // the high half of sum x 10923 is exactly sum / 6.
        const __m128i zero = _mm_setzero_si128();
        const __m128i sixth = _mm_set1_epi16(10923);
        auto load = [&](const uint8_t* p) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        for (; x + 9 <= w; x += 8) {
            const __m128i centre = load(row + x);
            const __m128i sum = _mm_add_epi16(
                _mm_add_epi16(_mm_add_epi16(load(above + x), load(below + x)),
                              _mm_add_epi16(load(row + x - 1), load(row + x + 1))),
                _mm_add_epi16(centre, centre));
            const __m128i mean = _mm_mulhi_epu16(sum, sixth);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(current.data() + x),
                             _mm_packus_epi16(mean, zero));
        }
#endif
        for (; x <= w - 2; ++x) {
            const uint32_t sum = static_cast<uint32_t>(above[x]) + row[x - 1] + 2u * row[x] +
                                 row[x + 1] + below[x];
            current[x] = static_cast<uint8_t>(sum / 6u);
        }
        if (y > 1) {
            std::memcpy(pixels + static_cast<size_t>(y - 1) * w, previous.data(), w);
        }
        std::swap(current, previous);
    }
    if (height >= 3) {
        std::memcpy(pixels + static_cast<size_t>(height - 2) * w, previous.data(), w);
    }
}

void equaliseHalfStrength(std::span<uint8_t> image) {
    if (image.empty()) {
        return;
    }
    // Eight pixels per read, each byte of the read counted in a histogram of
    // its own so that repeated values (runs of one grey are common) do not
    // wait on each other.
    std::array<std::array<uint32_t, 256>, 8> counts{};
    const uint8_t* pixels = image.data();
    const size_t n = image.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, pixels + i, 8);
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k) {
            ++counts[k][(eight >> (8 * k)) & 0xFF];
        }
    }
    for (; i < n; ++i) {
        ++counts[0][pixels[i]];
    }
    std::array<uint32_t, 256> histogram{};
    for (int32_t v = 0; v < 256; ++v) {
        for (const auto& part : counts) {
            histogram[v] += part[v];
        }
    }
    const uint64_t total = image.size();
    std::array<uint8_t, 256> mapped{};
    uint64_t cumulative = 0;
    for (int32_t v = 0; v < 256; ++v) {
        cumulative += histogram[v];
        const int64_t level = static_cast<int64_t>(cumulative * 255u / total) + 1;  // 1..256
        const int64_t moved = v + (level - v) / 2;
        mapped[v] = static_cast<uint8_t>(std::clamp<int64_t>(moved, 0, 255));
    }
#pragma GCC unroll 8
    for (uint8_t& p : image) {
        p = mapped[p];
    }
}

void preNormalise(int32_t width, int32_t height, std::span<uint8_t> image) {
    if (width <= 0 || height <= 0 ||
        image.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return;
    }
    const std::span<uint8_t> pixels =
        image.first(static_cast<size_t>(width) * static_cast<size_t>(height));
    crossSmooth(width, height, pixels);
    equaliseHalfStrength(pixels);
}

}  // namespace brellin
