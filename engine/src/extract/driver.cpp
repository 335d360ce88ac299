#include "extract/driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

#include "extract/direction_field.h"
#include "extract/minutiae_detection.h"
#include "extract/prenormalise.h"
#include "extract/ridge_map.h"
#include "extract/ridge_period.h"
#include "extract/template_building.h"
#include "extract/thinning.h"
#include "fp_environment.h"
#include "template.h"

namespace brellin {

namespace {

constexpr int32_t kDriverDirectionRadius = 6;
constexpr int32_t kDriverBackgroundRadius = 12;
constexpr uint8_t kDriverBackgroundClass = 8;
constexpr uint8_t kDriverFirstBackgroundDirection = 120;  // background bit or no direction
constexpr int32_t kDriverRidgeBorderLow = 9;
constexpr int32_t kDriverRidgeBorderHigh = 1791;
constexpr double kDriverMaxPeriodDeviation = 8.0;

std::size_t area(int32_t width, int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Observer calls; nothing is formatted when no observer is given.
void showRaster(ExtractionObserver* observer, std::string_view name, int32_t width,
                int32_t height, const std::vector<uint8_t>& pixels) {
    if (observer != nullptr) {
        observer->onRaster(name, width, height, std::span<const uint8_t>(pixels));
    }
}

void showNumber(ExtractionObserver* observer, std::string_view name, int32_t value) {
    if (observer != nullptr) {
        observer->onValue(name, std::to_string(value));
    }
}

// Whether the quality figure's rasters hold what the sizes say.
bool qualityInputsFit(int32_t paddedWidth, int32_t paddedHeight, std::span<const uint8_t> ridgeMap,
                      std::span<const uint8_t> directions) {
    return paddedWidth >= 3 && paddedHeight >= 3 && ridgeMap.size() >= area(paddedWidth, paddedHeight) &&
           directions.size() >= area(paddedWidth / 2, paddedHeight / 2);
}

// foreground[x] = inside for the pixels 1 .. w - 2 of a full-resolution row
// whose half-resolution pixel has a direction and is not background, 0 for
// the others.
void markForegroundRow(const uint8_t* directionRow, [[maybe_unused]] int32_t halfWidth,
                       std::vector<uint8_t>& foreground, uint8_t inside) {
    const std::size_t w = foreground.size();
    std::size_t from = 1;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    // Both pixels of a half-resolution pixel at once, 32 at a time.
    const std::size_t halves = static_cast<std::size_t>(halfWidth);
    for (std::size_t hx = 0; hx + 16 <= halves && 2 * hx + 33 <= w; hx += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(directionRow + hx));
        const __m128i valid = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(kDriverFirstBackgroundDirection - 1)), d),
            _mm_set1_epi8(static_cast<char>(inside)));
        __m128i* target = reinterpret_cast<__m128i*>(foreground.data() + 2 * hx);
        _mm_storeu_si128(target, _mm_unpacklo_epi8(valid, valid));
        _mm_storeu_si128(target + 1, _mm_unpackhi_epi8(valid, valid));
        from = 2 * hx + 32;
    }
#endif
    for (std::size_t x = from; x + 1 < w; ++x) {
        foreground[x] = directionRow[x / 2] < kDriverFirstBackgroundDirection ? inside : 0;
    }
}

int32_t qualityFromCounts(int64_t counted, int64_t onBorder) {
    return counted == 0 ? 0 : static_cast<int32_t>(255 * onBorder / counted);
}

}  // namespace

uint8_t directionClass(uint8_t blockDirection) {
    if (blockDirection > 120) {
        return kDriverBackgroundClass;
    }
    if (blockDirection <= 7 || blockDirection >= 113) {
        return 0;
    }
    return static_cast<uint8_t>((blockDirection - 8) / 15 + 1);
}

int32_t qualityFigure(int32_t paddedWidth, int32_t paddedHeight, std::span<const uint8_t> ridgeMap,
                      std::span<const uint8_t> directions) {
    if (!qualityInputsFit(paddedWidth, paddedHeight, ridgeMap, directions)) {
        return 0;
    }
    const int32_t halfWidth = paddedWidth / 2;
    // Per row: the column sums of the three ridge map rows, then the 3 x 3
    // sums from them; pixels whose half-resolution pixel is background or
    // has no direction are left out.
    const std::size_t w = static_cast<std::size_t>(paddedWidth);
    std::vector<uint16_t> columnSums(w);
    std::vector<uint8_t> foreground(w);
    int64_t counted = 0;
    int64_t onBorder = 0;
    for (int32_t y = 1; y <= paddedHeight - 2; ++y) {
        const uint8_t* above = ridgeMap.data() + area(y - 1, paddedWidth);
        const uint8_t* row = above + w;
        const uint8_t* below = row + w;
        std::size_t c = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        for (; c + 16 <= w; c += 16) {
            const __m128i zero = _mm_setzero_si128();
            auto load = [&](const uint8_t* p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c));
            };
            const __m128i a = load(above), r = load(row), b = load(below);
            __m128i* target = reinterpret_cast<__m128i*>(columnSums.data() + c);
            _mm_storeu_si128(target, _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero),
                                                                 _mm_unpacklo_epi8(r, zero)),
                                                   _mm_unpacklo_epi8(b, zero)));
            _mm_storeu_si128(target + 1, _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero),
                                                                     _mm_unpackhi_epi8(r, zero)),
                                                       _mm_unpackhi_epi8(b, zero)));
        }
#endif
        for (; c < w; ++c) {
            columnSums[c] = static_cast<uint16_t>(above[c] + row[c] + below[c]);
        }
        markForegroundRow(directions.data() + area(y / 2, halfWidth), halfWidth, foreground, 1);
        int32_t rowCounted = 0;
        int32_t rowOnBorder = 0;
        std::size_t x = 1;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Eight pixels at a time; per-lane counts stay far below 2^15.
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_set1_epi16(kDriverRidgeBorderLow - 1);
        const __m128i high = _mm_set1_epi16(kDriverRidgeBorderHigh + 1);
        __m128i countedLanes = zero;
        __m128i borderLanes = zero;
        auto sumsAt = [&](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnSums.data() + at));
        };
        for (; x + 9 <= w; x += 8) {
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(sumsAt(x - 1), sumsAt(x)), sumsAt(x + 1));
            const __m128i inside = _mm_unpacklo_epi8(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(foreground.data() + x)), zero);
            const __m128i border = _mm_and_si128(_mm_cmpgt_epi16(sum, low), _mm_cmplt_epi16(sum, high));
            countedLanes = _mm_add_epi16(countedLanes, inside);
            borderLanes = _mm_add_epi16(borderLanes, _mm_and_si128(inside, border));
        }
        alignas(16) std::array<int16_t, 8> lanes{};
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), countedLanes);
        for (const int16_t lane : lanes) {
            rowCounted += lane;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), borderLanes);
        for (const int16_t lane : lanes) {
            rowOnBorder += lane;
        }
#endif
        for (; x + 1 < w; ++x) {
            const int32_t sum = columnSums[x - 1] + columnSums[x] + columnSums[x + 1];
            const int32_t inside = foreground[x];
            rowCounted += inside;
            rowOnBorder +=
                inside & (sum >= kDriverRidgeBorderLow ? 1 : 0) & (sum <= kDriverRidgeBorderHigh ? 1 : 0);
        }
        counted += rowCounted;
        onBorder += rowOnBorder;
    }
    return qualityFromCounts(counted, onBorder);
}

int32_t qualityFigureOfRidgeMap(int32_t paddedWidth, int32_t paddedHeight,
                                std::span<const uint8_t> ridgeMap,
                                std::span<const uint8_t> directions) {
    if (!qualityInputsFit(paddedWidth, paddedHeight, ridgeMap, directions)) {
        return 0;
    }
    const int32_t halfWidth = paddedWidth / 2;
    // With only 0 and 200 in the map, a 3 x 3 window sums to 9 .. 1791
    // exactly when the OR of its bytes (200 when any is 200) differs from
    // their AND (0 when any is 0). Foreground pixels (half-resolution pixel
    // neither background nor without direction) are 0xFF in foreground,
    // built once per half-resolution row.
    const std::size_t w = static_cast<std::size_t>(paddedWidth);
    std::vector<uint8_t> foreground(w, 0);
    int64_t counted = 0;
    int64_t onBorder = 0;
    for (int32_t y = 1; y <= paddedHeight - 2; ++y) {
        if (y == 1 || y % 2 == 0) {
            markForegroundRow(directions.data() + area(y / 2, halfWidth), halfWidth, foreground, 0xFF);
        }
        const uint8_t* above = ridgeMap.data() + area(y - 1, paddedWidth);
        const uint8_t* row = above + w;
        const uint8_t* below = row + w;
        std::size_t x = 1;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Sixteen pixels at a time; the byte counters take at most 255
        // steps before they are added up.
        auto load = [](const uint8_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i zero = _mm_setzero_si128();
        // The pixels left after the last whole step go through one more
        // step ending at w - 2, the pixels already counted masked out.
        alignas(16) static constexpr std::array<uint8_t, 32> kRamp = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        while (x + 1 < w && w >= 18) {
            __m128i countedBytes = zero;
            __m128i borderBytes = zero;
            for (int32_t steps = 0; steps < 255 && x + 1 < w; ++steps, x += 16) {
                __m128i keep = _mm_set1_epi8(-1);
                if (x + 17 > w) {
                    // remaining pixels x .. w - 2, now the last lanes.
                    const std::size_t remaining = w - 1 - x;
                    x = w - 17;
                    keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRamp.data() + remaining));
                }
                const __m128i a0 = load(above + x - 1), a1 = load(above + x), a2 = load(above + x + 1);
                const __m128i r0 = load(row + x - 1), r1 = load(row + x), r2 = load(row + x + 1);
                const __m128i b0 = load(below + x - 1), b1 = load(below + x), b2 = load(below + x + 1);
                const __m128i any = _mm_or_si128(
                    _mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, r0)),
                    _mm_or_si128(_mm_or_si128(r1, r2), _mm_or_si128(_mm_or_si128(b0, b1), b2)));
                const __m128i all = _mm_and_si128(
                    _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(a2, r0)),
                    _mm_and_si128(_mm_and_si128(r1, r2), _mm_and_si128(_mm_and_si128(b0, b1), b2)));
                const __m128i inside = _mm_and_si128(load(foreground.data() + x), keep);
                const __m128i border = _mm_andnot_si128(_mm_cmpeq_epi8(any, all), inside);
                // Lanes of -1 count one each.
                countedBytes = _mm_sub_epi8(countedBytes, inside);
                borderBytes = _mm_sub_epi8(borderBytes, border);
            }
            auto total = [&](__m128i bytes) {
                const __m128i sums = _mm_sad_epu8(bytes, zero);
                return static_cast<int64_t>(_mm_cvtsi128_si32(sums)) +
                       static_cast<int64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
            };
            counted += total(countedBytes);
            onBorder += total(borderBytes);
        }
#endif
        for (; x + 1 < w; ++x) {
            uint32_t any = 0;
            uint32_t all = 0xFF;
            for (const uint8_t* r : {above, row, below}) {
                any |= static_cast<uint32_t>(r[x - 1]) | r[x] | r[x + 1];
                all &= static_cast<uint32_t>(r[x - 1]) & r[x] & r[x + 1];
            }
            const int32_t inside = foreground[x] != 0 ? 1 : 0;
            counted += inside;
            onBorder += inside & (any != all ? 1 : 0);
        }
    }
    return qualityFromCounts(counted, onBorder);
}

int32_t periodGateFigure(double periodDeviation) {
    // A deviation that is not a number cannot be trusted; it counts as the
    // largest one.
    if (std::isnan(periodDeviation) || periodDeviation > kDriverMaxPeriodDeviation) {
        periodDeviation = kDriverMaxPeriodDeviation;
    }
    return static_cast<int32_t>(periodDeviation * 10 + 20);
}

void ExtractionContext::decimate(int32_t halfWidth, int32_t halfHeight, int32_t paddedWidth) {
    for (int32_t y = 0; y < halfHeight; ++y) {
        const std::size_t source = area(2 * y, paddedWidth);
        const std::size_t target = area(y, halfWidth);
        int32_t x = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Sixteen at a time: the even bytes of 32 as the low bytes of their
        // 16-bit lanes.
        const __m128i even = _mm_set1_epi16(0xFF);
        for (; x + 16 <= halfWidth; x += 16) {
            const __m128i* from =
                reinterpret_cast<const __m128i*>(padded_.data() + source + static_cast<std::size_t>(2 * x));
            const __m128i first = _mm_and_si128(_mm_loadu_si128(from), even);
            const __m128i second = _mm_and_si128(_mm_loadu_si128(from + 1), even);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(half_.data() + target + static_cast<std::size_t>(x)),
                             _mm_packus_epi16(first, second));
        }
#endif
        for (; x < halfWidth; ++x) {
            half_[target + static_cast<std::size_t>(x)] =
                padded_[source + static_cast<std::size_t>(2 * x)];
        }
    }
}

int32_t ExtractionContext::extract(const EngineSession& session, std::span<const uint8_t> image,
                                   std::span<uint8_t> templateOut, int32_t& lengthOut,
                                   ExtractionObserver* observer) {
    const DefaultFloatingPoint environment;
    // Step 1.
    if (session.everConfigured == 0) {
        return kExtractNeverConfigured;
    }
    if (session.configured == 0) {
        return kExtractNotConfigured;
    }
    if (!acceptableSession(session) || image.size() < area(session.width, session.height) ||
        templateOut.size() < static_cast<std::size_t>(session.templateSize)) {
        return kExtractBadInput;
    }
    const int32_t width = session.width;
    const int32_t height = session.height;
    const int32_t paddedWidth = session.paddedWidth;
    const int32_t paddedHeight = session.paddedHeight;
    const int32_t halfWidth = session.halfWidth();
    const int32_t halfHeight = session.halfHeight();
    const int32_t blockColumns = session.blockColumns;
    const int32_t blockRows = session.blockRows;
    const std::size_t templateSize = static_cast<std::size_t>(session.templateSize);

    // Steps 2 and 3, in the padded raster: the image is normalised at its
    // end, then its rows are moved to their places in the frame (each row's
    // target ends before the next row's source begins, so no row is
    // overwritten before it is moved). The rasters keep their capacity from
    // call to call; every byte a stage reads is written first in this call.
    padded_.resize(area(paddedWidth, paddedHeight));
    const std::size_t imageBytes = area(width, height);
    const std::span<uint8_t> normalised(padded_.data() + padded_.size() - imageBytes, imageBytes);
    std::copy_n(image.begin(), imageBytes, normalised.begin());
    preNormalise(width, height, normalised);
    if (observer != nullptr) {
        observer->onRaster("03_prenorm", width, height, normalised);
    }

    // Step 4: the white-framed padded image.
    {
        const std::size_t pw = static_cast<std::size_t>(paddedWidth);
        const std::size_t w = static_cast<std::size_t>(width);
        const std::size_t left = static_cast<std::size_t>(session.leftMargin);
        const std::size_t right = pw - left - w;
        const std::size_t top = static_cast<std::size_t>(session.topMargin);
        uint8_t* const pixels = padded_.data();
        for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
            std::memmove(pixels + (top + r) * pw + left, normalised.data() + r * w, w);
        }
        std::fill_n(pixels, top * pw, uint8_t{255});
        for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
            uint8_t* const row = pixels + (top + r) * pw;
            std::fill_n(row, left, uint8_t{255});
            std::fill_n(row + left + w, right, uint8_t{255});
        }
        const std::size_t filled = (top + static_cast<std::size_t>(height)) * pw;
        std::fill(pixels + filled, pixels + padded_.size(), uint8_t{255});
    }
    showRaster(observer, "04_padded", paddedWidth, paddedHeight, padded_);

    // Step 5. The half image is written whole by decimate, the block
    // rasters whole by their stages; the direction raster's background bits
    // must start clear.
    blocks_.resize(area(blockColumns, blockRows));
    periods_.resize(area(blockColumns, blockRows));
    directions_.assign(area(halfWidth, halfHeight), 0);
    half_.resize(area(halfWidth, halfHeight));

    // Steps 6 to 8: directions and background from the raw padded image.
    decimate(halfWidth, halfHeight, paddedWidth);
    showRaster(observer, "06_half", halfWidth, halfHeight, half_);
    estimatePixelDirections(halfWidth, halfHeight, half_, directions_, kDriverDirectionRadius,
                            directionScratch_);
    showRaster(observer, "07_dir", halfWidth, halfHeight, directions_);
    showRaster(observer, "07_clarity", halfWidth, halfHeight, half_);
    markBackground(halfWidth, halfHeight, directions_, half_, kDriverBackgroundRadius);
    showRaster(observer, "08_dir", halfWidth, halfHeight, directions_);

    // Steps 9 to 12: smooth, then directions again from the smoothed image
    // (background bits kept), then smooth again along them.
    smoothAlongDirections(paddedWidth, paddedHeight, padded_, directions_, directionScratch_);
    showRaster(observer, "09_smooth", paddedWidth, paddedHeight, padded_);
    decimate(halfWidth, halfHeight, paddedWidth);
    showRaster(observer, "10_half", halfWidth, halfHeight, half_);
    estimatePixelDirections(halfWidth, halfHeight, half_, directions_, kDriverDirectionRadius,
                            directionScratch_);
    showRaster(observer, "11_dir", halfWidth, halfHeight, directions_);
    showRaster(observer, "11_clarity", halfWidth, halfHeight, half_);
    smoothAlongDirections(paddedWidth, paddedHeight, padded_, directions_, directionScratch_);
    showRaster(observer, "12_smooth", paddedWidth, paddedHeight, padded_);

    // Steps 13 and 14: block directions, quantised in place into classes.
    buildBlockDirectionMap(halfWidth, halfHeight, blockColumns, blockRows, directions_, blocks_);
    showRaster(observer, "13_blockdir", blockColumns, blockRows, blocks_);
    for (uint8_t& block : blocks_) {
        block = directionClass(block);
    }
    showRaster(observer, "14_class", blockColumns, blockRows, blocks_);

    // Step 15.
    periodDeviation_ = estimateRidgePeriods(paddedWidth, paddedHeight, padded_, blocks_, periods_,
                                           periodScratch_);
    showRaster(observer, "15_period", blockColumns, blockRows, periods_);
    if (observer != nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", periodDeviation_);
        observer->onValue("15_deviation", text);
    }

    // Steps 16 and 17.
    makeRidgeMap(paddedWidth, paddedHeight, padded_, directions_, periods_);
    showRaster(observer, "16_ridge", paddedWidth, paddedHeight, padded_);
    qualityFigure_ = qualityFigureOfRidgeMap(paddedWidth, paddedHeight, padded_, directions_);
    showNumber(observer, "17_quality", qualityFigure_);

    // Steps 18 and 19.
    thinRidges(paddedWidth, paddedHeight, padded_);
    showRaster(observer, "18_skeleton", paddedWidth, paddedHeight, padded_);
    detectMinutiae(paddedWidth, paddedHeight, blockColumns, blockRows, padded_, blocks_, labelScratch_);
    showRaster(observer, "19_labels", paddedWidth, paddedHeight, padded_);

    // Step 20.
    work_.assign(templateSize, 0);
    buildTemplate(session, padded_, blocks_, work_);

    // Step 21: finish the header and hand the whole record over.
    work_[kImageQualityOffset] = static_cast<uint8_t>(qualityFigure_ & 0xFF);
    work_[kTemplateFlagsOffset] |= 1;
    lengthOut = static_cast<int32_t>(work_[kMinutiaCountOffset]) * 4 + 32;
    std::copy(work_.begin(), work_.end(), templateOut.begin());
    showNumber(observer, "21_length", lengthOut);
    if (observer != nullptr) {
        observer->onBytes("21_template", std::span<const uint8_t>(work_));
    }

    // Step 22: the ridge period gate.
    periodGateFigure_ = brellin::periodGateFigure(periodDeviation_);
    const int32_t status = passesPeriodGate(periodGateFigure_) ? kExtractOk : kExtractPeriodGate;
    if (observer != nullptr) {
        observer->onValue("22_status",
                          std::to_string(status) + " " + std::to_string(periodGateFigure_));
    }

    // Step 23: the rasters' contents are dead from here; their capacity is
    // kept for the next call on this context.
    return status;
}

int32_t extractTemplate(const EngineSession& session, ExtractionContext& context,
                        std::span<const uint8_t> image, std::span<uint8_t> templateOut,
                        int32_t& lengthOut, ExtractionObserver* observer) {
    return context.extract(session, image, templateOut, lengthOut, observer);
}

int32_t extractImage(ExtractionContext& context, std::span<const uint8_t> image, int32_t width,
                     int32_t height, int32_t templateSize, std::span<uint8_t> templateOut,
                     int32_t& lengthOut, ExtractionObserver* observer) {
    EngineSession session;
    const int32_t configured = configureSession(session, width, height, 500, templateSize);
    if (configured != 0) {
        releaseSession(session);
        return configured;
    }
    const int32_t status = context.extract(session, image, templateOut, lengthOut, observer);
    releaseSession(session);
    return status;
}

}  // namespace brellin
