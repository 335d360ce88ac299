#include "extract/ridge_map.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "extract/ridge_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brellin {

namespace {

constexpr int32_t kFrame = 8;
constexpr int32_t kKernelCount = kRidgeBandCount * kRidgeClassCount;
// Rows of delay between computing a row and writing it back: the largest
// kernel reaches four rows down.
constexpr int32_t kWriteBackDelay = kMaxRidgeKernelRadius;
constexpr int32_t kMajorityThreshold = 909;

std::size_t area(int32_t width, int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

bool validImage(int32_t width, int32_t height, std::span<const uint8_t> image) {
    return width > 0 && height > 0 && image.size() >= area(width, height);
}

// Two kernel taps: pixel offsets from the centre and their weights. A kernel
// with an odd number of non-zero weights gets a last tap of weight 0.
struct TapPair {
    std::ptrdiff_t offsetA = 0;
    std::ptrdiff_t offsetB = 0;
    int32_t weightA = 0;
    int32_t weightB = 0;
};

// The non-zero taps of every kernel as offsets within an image of a given
// row length, built once per call.
class KernelTaps {
public:
    explicit KernelTaps(int32_t width) {
        for (int32_t band = 0; band < kRidgeBandCount; ++band) {
            for (int32_t c = 0; c < kRidgeClassCount; ++c) {
                build(index(band, c), ridgeKernel(band, c), width);
            }
        }
    }

    static int32_t index(int32_t band, int32_t directionClass) {
        return band * kRidgeClassCount + directionClass;
    }

    std::span<const TapPair> pairs(int32_t kernel) const {
        const auto k = static_cast<std::size_t>(kernel);
        return std::span<const TapPair>(pairs_[k].data(), counts_[k]);
    }
    int32_t threshold(int32_t kernel) const {
        return thresholds_[static_cast<std::size_t>(kernel)];
    }

private:
    static constexpr std::size_t kMaxPairs =
        (kMaxRidgeKernelSize * kMaxRidgeKernelSize + 1) / 2;

    void build(int32_t kernel, const RidgeKernel& k, int32_t width) {
        const auto slot = static_cast<std::size_t>(kernel);
        std::size_t taps = 0;
        for (int32_t dy = -k.radius; dy <= k.radius; ++dy) {
            for (int32_t dx = -k.radius; dx <= k.radius; ++dx) {
                const int32_t w = k.weight(dy, dx);
                if (w == 0) {
                    continue;
                }
                const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(dy) * width + dx;
                TapPair& pair = pairs_[slot][taps / 2];
                if (taps % 2 == 0) {
                    pair = TapPair{offset, offset, w, 0};
                } else {
                    pair.offsetB = offset;
                    pair.weightB = w;
                }
                ++taps;
            }
        }
        counts_[slot] = (taps + 1) / 2;
        thresholds_[slot] = k.threshold;
    }

    std::array<std::array<TapPair, kMaxPairs>, kKernelCount> pairs_{};
    std::array<std::size_t, kKernelCount> counts_{};
    std::array<int32_t, kKernelCount> thresholds_{};
};

// Class of each direction byte, -1 for background.
constexpr std::array<int8_t, 256> makeClassTable() {
    std::array<int8_t, 256> t{};
    for (int32_t d = 0; d < 256; ++d) {
        t[static_cast<std::size_t>(d)] =
            static_cast<int8_t>(ridgeDirectionClass(static_cast<uint8_t>(d)));
    }
    return t;
}
constexpr auto kClassOf = makeClassTable();

uint8_t classifyPixel(const uint8_t* centre, const KernelTaps& taps, int32_t kernel) {
    int32_t sum = 0;
    for (const TapPair& p : taps.pairs(kernel)) {
        sum += p.weightA * centre[p.offsetA] + p.weightB * centre[p.offsetB];
    }
    return sum <= taps.threshold(kernel) ? kRidgePixel : kOtherPixel;
}

// Eight neighbouring pixels, all through one kernel, into out[0..7].
void classifyEight(const uint8_t* centre, const KernelTaps& taps, int32_t kernel, uint8_t* out) {
#if defined(__SSE2__)
    // Each step multiplies two taps of eight pixels at once: the pixels of
    // both taps are interleaved as 16-bit pairs and multiplied-and-added
    // with the two weights, giving exact 32-bit sums.
    const __m128i zero = _mm_setzero_si128();
    __m128i sumLow = zero;
    __m128i sumHigh = zero;
    for (const TapPair& p : taps.pairs(kernel)) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + p.offsetA));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + p.offsetB));
        const __m128i ab = _mm_unpacklo_epi8(a, b);
        const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(
            (static_cast<uint32_t>(p.weightB) << 16) | (static_cast<uint32_t>(p.weightA) & 0xFFFFu)));
        sumLow = _mm_add_epi32(sumLow, _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), weights));
        sumHigh = _mm_add_epi32(sumHigh, _mm_madd_epi16(_mm_unpackhi_epi8(ab, zero), weights));
    }
    const __m128i threshold = _mm_set1_epi32(taps.threshold(kernel));
    const __m128i other = _mm_set1_epi16(kOtherPixel);
    const __m128i above = _mm_packs_epi32(_mm_cmpgt_epi32(sumLow, threshold),
                                          _mm_cmpgt_epi32(sumHigh, threshold));
    const __m128i bytes = _mm_packus_epi16(_mm_and_si128(above, other), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
#else
    for (int32_t k = 0; k < 8; ++k) {
        out[k] = classifyPixel(centre + k, taps, kernel);
    }
#endif
}

// One output row of the oriented filter, columns 8 .. width-9.
void binariseRow(const uint8_t* imageRow, const uint8_t* directionRow, const uint8_t* periodRow,
                 int32_t width, const KernelTaps& taps, uint8_t* out) {
    const int32_t end = width - kFrame;
    int32_t x = kFrame;
    // Groups of eight columns starting at a multiple of 8 share one period
    // block, and every two columns one direction.
    for (; x + 8 <= end; x += 8) {
        const int32_t band = ridgeBand(periodRow[x >> 3]);
        std::array<int8_t, 4> classes{};
        for (int32_t j = 0; j < 4; ++j) {
            classes[static_cast<std::size_t>(j)] = kClassOf[directionRow[(x >> 1) + j]];
        }
        if (classes[0] >= 0 && classes[0] == classes[1] && classes[0] == classes[2] &&
            classes[0] == classes[3]) {
            classifyEight(imageRow + x, taps, KernelTaps::index(band, classes[0]), out + x);
            continue;
        }
        std::fill(out + x, out + x + 8, kOtherPixel);
        for (int32_t j = 0; j < 4; ++j) {
            const int8_t c = classes[static_cast<std::size_t>(j)];
            // Each class present is filtered once for the whole group.
            bool seen = c < 0;
            for (int32_t k = 0; k < j && !seen; ++k) {
                seen = classes[static_cast<std::size_t>(k)] == c;
            }
            if (seen) {
                continue;
            }
            std::array<uint8_t, 8> result{};
            classifyEight(imageRow + x, taps, KernelTaps::index(band, c), result.data());
            for (int32_t k = j; k < 4; ++k) {
                if (classes[static_cast<std::size_t>(k)] == c) {
                    out[x + 2 * k] = result[static_cast<std::size_t>(2 * k)];
                    out[x + 2 * k + 1] = result[static_cast<std::size_t>(2 * k + 1)];
                }
            }
        }
    }
    // Columns left over when the width is not a multiple of 8.
    for (; x < end; ++x) {
        const int8_t c = kClassOf[directionRow[x >> 1]];
        out[x] = c < 0 ? kOtherPixel
                       : classifyPixel(imageRow + x, taps,
                                       KernelTaps::index(ridgeBand(periodRow[x >> 3]), c));
    }
}

}  // namespace

bool binariseOriented(int32_t width, int32_t height, std::span<uint8_t> image,
                      std::span<const uint8_t> pixelDirections,
                      std::span<const uint8_t> ridgePeriods) {
    if (!validImage(width, height, image) ||
        pixelDirections.size() < area(width / 2, height / 2) ||
        ridgePeriods.size() < area(width / 8, height / 8)) {
        return false;
    }
    const int32_t firstRow = kFrame;
    const int32_t endRow = height - kFrame;
    if (endRow <= firstRow || width <= 2 * kFrame) {
        return true;
    }
    const auto rowLength = static_cast<std::size_t>(width);
    // Ring of output rows; columns never computed stay 0.
    std::array<std::vector<uint8_t>, kWriteBackDelay + 1> ring;
    for (auto& row : ring) {
        row.assign(rowLength, 0);
    }
    auto slot = [&](int32_t y) -> std::vector<uint8_t>& {
        return ring[static_cast<std::size_t>(y % (kWriteBackDelay + 1))];
    };
    auto writeBack = [&](int32_t y) {
        std::memcpy(image.data() + static_cast<std::size_t>(y) * rowLength, slot(y).data(),
                    rowLength);
    };
    const KernelTaps taps(width);
    const auto halfWidth = static_cast<std::size_t>(width / 2);
    const auto blockColumns = static_cast<std::size_t>(width / 8);
    for (int32_t y = firstRow; y < endRow; ++y) {
        binariseRow(image.data() + static_cast<std::size_t>(y) * rowLength,
                    pixelDirections.data() + static_cast<std::size_t>(y >> 1) * halfWidth,
                    ridgePeriods.data() + static_cast<std::size_t>(y >> 3) * blockColumns, width,
                    taps, slot(y).data());
        if (y - kWriteBackDelay >= firstRow) {
            writeBack(y - kWriteBackDelay);
        }
    }
    for (int32_t y = std::max(firstRow, endRow - kWriteBackDelay); y < endRow; ++y) {
        writeBack(y);
    }
    return true;
}

bool majority3x3(int32_t width, int32_t height, std::span<uint8_t> image) {
    if (!validImage(width, height, image)) {
        return false;
    }
    const auto rowLength = static_cast<std::size_t>(width);
    uint8_t* const pixels = image.data();
    if (width >= 3 && height >= 3) {
        // Copies of the row above and of the current row as they were on
        // entry; the row below is still untouched when it is read.
        std::vector<uint8_t> above(pixels, pixels + rowLength);
        std::vector<uint8_t> current(pixels + rowLength, pixels + 2 * rowLength);
        std::vector<uint16_t> columnSums(rowLength);
        for (int32_t y = 1; y < height - 1; ++y) {
            uint8_t* row = pixels + static_cast<std::size_t>(y) * rowLength;
            const uint8_t* below = row + rowLength;
            for (std::size_t x = 0; x < rowLength; ++x) {
                columnSums[x] = static_cast<uint16_t>(above[x] + current[x] + below[x]);
            }
            for (std::size_t x = 1; x + 1 < rowLength; ++x) {
                const int32_t sum = columnSums[x - 1] + columnSums[x] + columnSums[x + 1];
                row[x] = sum >= kMajorityThreshold ? kOtherPixel : kRidgePixel;
            }
            above.swap(current);
            std::memcpy(current.data(), below, rowLength);
        }
    }
    std::memset(pixels, kOtherPixel, rowLength);
    std::memset(pixels + static_cast<std::size_t>(height - 1) * rowLength, kOtherPixel, rowLength);
    for (int32_t y = 0; y < height; ++y) {
        pixels[static_cast<std::size_t>(y) * rowLength] = kOtherPixel;
        pixels[static_cast<std::size_t>(y) * rowLength + rowLength - 1] = kOtherPixel;
    }
    return true;
}

bool setFrameToOther(int32_t width, int32_t height, std::span<uint8_t> image) {
    if (!validImage(width, height, image)) {
        return false;
    }
    const auto rowLength = static_cast<std::size_t>(width);
    const auto side = static_cast<std::size_t>(std::min(kFrame, width));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.data() + static_cast<std::size_t>(y) * rowLength;
        if (y < kFrame || y >= height - kFrame) {
            std::memset(row, kOtherPixel, rowLength);
        } else {
            std::memset(row, kOtherPixel, side);
            std::memset(row + rowLength - side, kOtherPixel, side);
        }
    }
    return true;
}

bool makeRidgeMap(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> paddedImage,
                  std::span<const uint8_t> pixelDirections, std::span<const uint8_t> ridgePeriods) {
    if (!binariseOriented(paddedWidth, paddedHeight, paddedImage, pixelDirections, ridgePeriods)) {
        return false;
    }
    majority3x3(paddedWidth, paddedHeight, paddedImage);
    setFrameToOther(paddedWidth, paddedHeight, paddedImage);
    return true;
}

}  // namespace brellin
