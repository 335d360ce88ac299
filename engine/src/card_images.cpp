#include "card_images.h"

#include "card_images_avx2.h"

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>

#include <array>
#include <cstring>
#endif

namespace brellin {

namespace {

constexpr int32_t kEngineResolution = 500;
constexpr int32_t kCardScanResolution = 600;

bool holds(std::span<const uint8_t> image, int64_t width, int64_t height) {
    return width > 0 && height > 0 &&
           static_cast<uint64_t>(image.size()) >=
               static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

// One bracket: configure for the prepared image, extract, release.
int32_t extractCard(EngineSession& session, ExtractionContext& context,
                    std::span<const uint8_t> prepared, int32_t width, int32_t height,
                    std::span<uint8_t> templateOut, ExtractionObserver* observer) {
    const int32_t configured =
        configureSession(session, width, height, kEngineResolution, kCardTemplateSize);
    if (configured != 0) {
        releaseSession(session);
        return configured;
    }
    int32_t length = 0;
    const int32_t status = context.extract(session, prepared, templateOut, length, observer);
    releaseSession(session);
    return status;
}

}  // namespace

void resampleImage(std::span<const uint8_t> source, int32_t sourceWidth, int32_t sourceHeight,
                   std::span<uint8_t> target, int32_t targetWidth, int32_t targetHeight) {
    if (!holds(source, sourceWidth, sourceHeight) ||
        !holds(std::span<const uint8_t>(target), targetWidth, targetHeight)) {
        return;
    }
    // Column positions are the same on every row: work them out once.
    struct Column {
        std::size_t x0;
        std::size_t x1;
        int32_t fx;
    };
    std::vector<Column> columns(static_cast<std::size_t>(targetWidth));
    const int64_t lastColumn = sourceWidth - 1;
    int64_t columnPosition = 0;  // j x sourceWidth x 10, as a running sum
    for (Column& column : columns) {
        const int64_t sx = columnPosition / targetWidth;
        column.x0 = static_cast<std::size_t>(sx / 10);
        column.x1 = static_cast<std::size_t>(std::min(sx / 10 + 1, lastColumn));
        column.fx = static_cast<int32_t>(sx % 10);
        columnPosition += int64_t{sourceWidth} * 10;
    }
    // The horizontal step of every source row once (each is read by about
    // two target rows, as upper and as lower row), then the vertical step.
    const std::size_t stride = static_cast<std::size_t>(sourceWidth);
    const std::size_t columnCount = columns.size();
    // Every byte is written below before it is read: no zeroing.
    const auto acrossBuffer = std::make_unique_for_overwrite<uint8_t[]>(
        static_cast<std::size_t>(sourceHeight) * columnCount);
    uint8_t* const across = acrossBuffer.get();
    // With AVX2, sixteen columns at a time while pairs of groups of eight
    // fit (see card_images_avx2.h): each column takes two neighbouring
    // source bytes (x1 = x0 + 1), a group's bytes lie within 16 from its
    // first, and 16 bytes from there stay inside the row.
    std::vector<ResampleGroupPair> wide;
    if (avx2Available()) {
        const auto fits = [&](std::size_t group, int32_t& base) {
            if (8 * group + 8 > columns.size()) {
                return false;
            }
            const Column& first = columns[8 * group];
            const Column& last = columns[8 * group + 7];
            base = static_cast<int32_t>(first.x0);
            if (last.x0 + 1 - first.x0 > 15 || first.x0 + 16 > static_cast<std::size_t>(sourceWidth)) {
                return false;
            }
            for (std::size_t k = 0; k < 8; ++k) {
                if (columns[8 * group + k].x1 != columns[8 * group + k].x0 + 1) {
                    return false;
                }
            }
            return true;
        };
        for (std::size_t group = 0;; group += 2) {
            ResampleGroupPair pair;
            if (!fits(group, pair.base[0]) || !fits(group + 1, pair.base[1])) {
                break;
            }
            for (std::size_t half = 0; half < 2; ++half) {
                for (std::size_t k = 0; k < 8; ++k) {
                    const Column& c = columns[8 * (group + half) + k];
                    const std::size_t at = 16 * half + 2 * k;
                    pair.picks[at] = static_cast<uint8_t>(c.x0 - static_cast<std::size_t>(pair.base[half]));
                    pair.picks[at + 1] = static_cast<uint8_t>(pair.picks[at] + 1);
                    pair.weights[at] = static_cast<int8_t>(10 - c.fx);
                    pair.weights[at + 1] = static_cast<int8_t>(c.fx);
                }
            }
            wide.push_back(pair);
        }
    }
    const std::size_t wideColumns = 16 * wide.size();
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    // Eight columns at a time where each takes two neighbouring source
    // bytes (x1 = x0 + 1): the pair is one 16-bit load, spread to 16-bit
    // lanes and weighted with (10 - fx, fx) by one multiply-add; the sum
    // (at most 2550) divided by 10 as below. Groups with a clamped column
    // are left to the plain loop.
    const std::size_t groups = columnCount / 8;
    std::vector<std::array<int16_t, 8>> weights(2 * groups);
    const std::size_t firstGroup = wideColumns / 8;
    std::size_t vectorGroups = firstGroup;
    for (; vectorGroups < groups; ++vectorGroups) {
        bool adjacent = true;
        for (std::size_t k = 0; k < 8; ++k) {
            const Column& c = columns[8 * vectorGroups + k];
            adjacent = adjacent && c.x1 == c.x0 + 1;
            std::array<int16_t, 8>& pairs = weights[2 * vectorGroups + k / 4];
            pairs[2 * (k % 4)] = static_cast<int16_t>(10 - c.fx);
            pairs[2 * (k % 4) + 1] = static_cast<int16_t>(c.fx);
        }
        if (!adjacent) {
            break;
        }
    }
    const std::size_t vectorColumns = 8 * vectorGroups;
#else
    const std::size_t vectorColumns = wideColumns;
#endif
    for (std::size_t r = 0; r < static_cast<std::size_t>(sourceHeight); ++r) {
        const uint8_t* row = source.data() + r * stride;
        uint8_t* out = across + r * columnCount;
        if (!wide.empty()) {
            resampleAcrossAvx2(row, wide.data(), wide.size(), out);
        }
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        const __m128i zero = _mm_setzero_si128();
        const __m128i tenth = _mm_set1_epi16(static_cast<int16_t>(52429));
        auto pairAt = [&](std::size_t j) {
            uint16_t pair = 0;
            std::memcpy(&pair, row + columns[j].x0, sizeof pair);
            return static_cast<int32_t>(pair);
        };
        auto weightsOf = [&](std::size_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights[k].data()));
        };
        for (std::size_t g = firstGroup; g < vectorGroups; ++g) {
            const std::size_t j = 8 * g;
            __m128i gathered = _mm_cvtsi32_si128(pairAt(j));
            gathered = _mm_insert_epi16(gathered, pairAt(j + 1), 1);
            gathered = _mm_insert_epi16(gathered, pairAt(j + 2), 2);
            gathered = _mm_insert_epi16(gathered, pairAt(j + 3), 3);
            gathered = _mm_insert_epi16(gathered, pairAt(j + 4), 4);
            gathered = _mm_insert_epi16(gathered, pairAt(j + 5), 5);
            gathered = _mm_insert_epi16(gathered, pairAt(j + 6), 6);
            gathered = _mm_insert_epi16(gathered, pairAt(j + 7), 7);
            const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(gathered, zero), weightsOf(2 * g));
            const __m128i high =
                _mm_madd_epi16(_mm_unpackhi_epi8(gathered, zero), weightsOf(2 * g + 1));
            const __m128i sums = _mm_packs_epi32(low, high);
            const __m128i tenths = _mm_srli_epi16(_mm_mulhi_epu16(sums, tenth), 3);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(tenths, zero));
        }
#endif
        for (std::size_t j = vectorColumns; j < columnCount; ++j) {
            const Column& c = columns[j];
            const uint32_t fx = static_cast<uint32_t>(c.fx);
            out[j] = static_cast<uint8_t>((row[c.x1] * fx + row[c.x0] * (10u - fx)) / 10u);
        }
    }
    const int64_t lastRow = sourceHeight - 1;
    int64_t rowPosition = 0;  // i x sourceHeight x 10
    for (std::size_t i = 0; i < static_cast<std::size_t>(targetHeight); ++i) {
        const int64_t sy = rowPosition / targetHeight;
        const uint32_t fy = static_cast<uint32_t>(sy % 10);
        const uint8_t* upper = across + static_cast<std::size_t>(sy / 10) * columnCount;
        const uint8_t* lower =
            across + static_cast<std::size_t>(std::min(sy / 10 + 1, lastRow)) * columnCount;
        uint8_t* out = target.data() + i * static_cast<std::size_t>(targetWidth);
        std::size_t j = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Sixteen columns at a time in 16-bit lanes (at most 255 x 10); the
        // division by 10 as the high half of x times 52429, shifted by 3,
        // exact for every x below 2^16.
        const __m128i lowerWeight = _mm_set1_epi16(static_cast<int16_t>(fy));
        const __m128i upperWeight = _mm_set1_epi16(static_cast<int16_t>(10u - fy));
        const __m128i tenth = _mm_set1_epi16(static_cast<int16_t>(52429));
        const __m128i zero = _mm_setzero_si128();
        auto blend = [&](__m128i up, __m128i low) {
            const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(low, lowerWeight), _mm_mullo_epi16(up, upperWeight));
            return _mm_srli_epi16(_mm_mulhi_epu16(sum, tenth), 3);
        };
        for (; j + 16 <= columnCount; j += 16) {
            const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + j));
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + j));
            const __m128i first = blend(_mm_unpacklo_epi8(up, zero), _mm_unpacklo_epi8(low, zero));
            const __m128i second = blend(_mm_unpackhi_epi8(up, zero), _mm_unpackhi_epi8(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(first, second));
        }
#endif
        for (; j < columnCount; ++j) {
            out[j] = static_cast<uint8_t>((lower[j] * fy + upper[j] * (10u - fy)) / 10u);
        }
        rowPosition += int64_t{sourceHeight} * 10;
    }
}

ImageSize resampledCardSize(int32_t width, int32_t height) {
    const auto side = [](int32_t length) -> int64_t {
        const int64_t scaled = int64_t{length} * kEngineResolution / kCardScanResolution;
        return scaled - scaled % 2;
    };
    return ImageSize{side(width), side(height)};
}

int32_t cardTemplate(EngineSession& session, ExtractionContext& context,
                     std::span<const uint8_t> image, int32_t width, int32_t height,
                     std::span<uint8_t> templateOut, ExtractionObserver* observer) {
    const int32_t evenWidth = width - width % 2;
    const int32_t evenHeight = height - height % 2;
    if (!holds(image, width, height) || !acceptableImageSize(evenWidth, evenHeight)) {
        releaseSession(session);
        return kExtractBadInput;
    }
    const std::size_t size =
        static_cast<std::size_t>(evenWidth) * static_cast<std::size_t>(evenHeight);
    // Every byte is copied in below: no zeroing.
    const auto copy = std::make_unique_for_overwrite<uint8_t[]>(size);
    for (int32_t y = 0; y < evenHeight; ++y) {
        const auto row = image.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::copy(row, row + evenWidth, copy.get() + static_cast<std::ptrdiff_t>(y) * evenWidth);
    }
    return extractCard(session, context, std::span<const uint8_t>(copy.get(), size), evenWidth,
                       evenHeight, templateOut, observer);
}

int32_t cardTemplate600(EngineSession& session, ExtractionContext& context,
                        std::span<const uint8_t> image, int32_t width, int32_t height,
                        std::span<uint8_t> templateOut, ExtractionObserver* observer) {
    const ImageSize size = resampledCardSize(width, height);
    if (!holds(image, width, height) || size.width > kMaxImageSide ||
        size.height > kMaxImageSide ||
        !acceptableImageSize(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height))) {
        releaseSession(session);
        return kExtractBadInput;
    }
    const int32_t newWidth = static_cast<int32_t>(size.width);
    const int32_t newHeight = static_cast<int32_t>(size.height);
    // resampleImage writes every byte: no zeroing.
    const std::size_t bytes =
        static_cast<std::size_t>(newWidth) * static_cast<std::size_t>(newHeight);
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    const std::span<uint8_t> resampled(buffer.get(), bytes);
    resampleImage(image, width, height, resampled, newWidth, newHeight);
    if (observer != nullptr) {
        observer->onRaster("00_resampled", newWidth, newHeight, resampled);
    }
    return extractCard(session, context, resampled, newWidth, newHeight, templateOut, observer);
}

}  // namespace brellin
