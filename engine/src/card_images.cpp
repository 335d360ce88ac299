#include "card_images.h"

#include <algorithm>
#include <vector>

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
    const auto pixel = [&](int64_t y, int64_t x) -> int32_t {
        return source[static_cast<std::size_t>(y * sourceWidth + x)];
    };
    const int64_t lastRow = sourceHeight - 1;
    const int64_t lastColumn = sourceWidth - 1;
    int64_t rowPosition = 0;  // i x sourceHeight x 10, as a running sum
    for (int64_t i = 0; i < targetHeight; ++i, rowPosition += int64_t{sourceHeight} * 10) {
        const int64_t sy = rowPosition / targetHeight;
        const int64_t y0 = sy / 10;
        const int32_t fy = static_cast<int32_t>(sy % 10);
        const int64_t y1 = std::min(y0 + 1, lastRow);
        int64_t columnPosition = 0;  // j x sourceWidth x 10
        for (int64_t j = 0; j < targetWidth; ++j, columnPosition += int64_t{sourceWidth} * 10) {
            const int64_t sx = columnPosition / targetWidth;
            const int64_t x0 = sx / 10;
            const int32_t fx = static_cast<int32_t>(sx % 10);
            const int64_t x1 = std::min(x0 + 1, lastColumn);
            const int32_t top = (pixel(y0, x1) * fx + pixel(y0, x0) * (10 - fx)) / 10;
            const int32_t bottom = (pixel(y1, x1) * fx + pixel(y1, x0) * (10 - fx)) / 10;
            target[static_cast<std::size_t>(i * targetWidth + j)] =
                static_cast<uint8_t>((bottom * fy + top * (10 - fy)) / 10);
        }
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
    std::vector<uint8_t> copy(static_cast<std::size_t>(evenWidth) *
                              static_cast<std::size_t>(evenHeight));
    for (int32_t y = 0; y < evenHeight; ++y) {
        const auto row = image.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::copy(row, row + evenWidth, copy.begin() + static_cast<std::ptrdiff_t>(y) * evenWidth);
    }
    return extractCard(session, context, copy, evenWidth, evenHeight, templateOut, observer);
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
    std::vector<uint8_t> resampled(static_cast<std::size_t>(newWidth) *
                                   static_cast<std::size_t>(newHeight));
    resampleImage(image, width, height, resampled, newWidth, newHeight);
    if (observer != nullptr) {
        observer->onRaster("00_resampled", newWidth, newHeight, resampled);
    }
    return extractCard(session, context, resampled, newWidth, newHeight, templateOut, observer);
}

}  // namespace brellin
