#include "extract/skeleton_labels.h"

#include <algorithm>

namespace brellin {

PixelWindow innerWindow(const SkeletonImage& image, PixelWindow window) {
    return {std::max(window.x0, 1), std::max(window.y0, 1), std::min(window.x1, image.width - 1),
            std::min(window.y1, image.height - 1)};
}

void labelSkeleton(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!image.valid()) {
        return;
    }
    constexpr std::array<uint8_t, 9> kLabelByChanges{
        kLabelNone, 0, kLabelEnding, 0, kLabelRidge, 0, kLabelBifurcation, 0, kLabelCrossing};
    const int32_t firstColumn = std::max(x0, 2);
    const int32_t lastColumn = std::min(x1 - 1, image.width - 2);
    const int32_t firstRow = std::max(y0, 8);
    const int32_t lastRow = std::min(y1 - 1, image.height - 2);
    const auto w = static_cast<std::ptrdiff_t>(image.width);
    // Ring order E, NE, N, NW, W, SW, S, SE as offsets into the buffer.
    const std::array<std::ptrdiff_t, 8> ring{1, 1 - w, -w, -1 - w, -1, w - 1, w, w + 1};
    for (int32_t x = firstColumn; x <= lastColumn; ++x) {
        for (int32_t y = firstRow; y <= lastRow; ++y) {
            uint8_t* p = &image.at(x, y);
            if (*p == 0) {
                continue;
            }
            int32_t changes = 0;
            uint8_t previous = p[ring[7]] & 1;
            for (const std::ptrdiff_t offset : ring) {
                const uint8_t bit = p[offset] & 1;
                changes += bit != previous ? 1 : 0;
                previous = bit;
            }
            *p = kLabelByChanges[static_cast<std::size_t>(changes)];
        }
    }
}

}  // namespace brellin
