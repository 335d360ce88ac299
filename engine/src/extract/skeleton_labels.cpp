#include "extract/skeleton_labels.h"

#include <algorithm>

namespace brellin {

PixelWindow innerWindow(const SkeletonImage& image, PixelWindow window) {
    return {std::max(window.x0, 1), std::max(window.y0, 1), std::min(window.x1, image.width - 1),
            std::min(window.y1, image.height - 1)};
}

namespace {

// Label of a ridge pixel by its ring: bit k of the index is bit 0 of the
// k-th neighbour in ring order (E, NE, N, NW, W, SW, S, SE); the label
// follows the number of changes going round and back to E.
constexpr std::array<uint8_t, 256> makeRingLabels() {
    constexpr std::array<uint8_t, 9> byChanges{
        kLabelNone, 0, kLabelEnding, 0, kLabelRidge, 0, kLabelBifurcation, 0, kLabelCrossing};
    std::array<uint8_t, 256> labels{};
    for (uint32_t ring = 0; ring < 256; ++ring) {
        uint32_t changes = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            changes += ((ring >> k) & 1u) != ((ring >> ((k + 1) % 8)) & 1u) ? 1u : 0u;
        }
        labels[ring] = byChanges[changes];
    }
    return labels;
}

constexpr std::array<uint8_t, 256> kRingLabels = makeRingLabels();

}  // namespace

void labelSkeleton(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!image.valid()) {
        return;
    }
    const int32_t firstColumn = std::max(x0, 2);
    const int32_t lastColumn = std::min(x1 - 1, image.width - 2);
    const int32_t firstRow = std::max(y0, 8);
    const int32_t lastRow = std::min(y1 - 1, image.height - 2);
    const auto w = static_cast<std::ptrdiff_t>(image.width);
    for (int32_t x = firstColumn; x <= lastColumn; ++x) {
        for (int32_t y = firstRow; y <= lastRow; ++y) {
            uint8_t* p = &image.at(x, y);
            if (*p == 0) {
                continue;
            }
            const uint8_t* above = p - w;
            const uint8_t* below = p + w;
            const uint32_t ring = (p[1] & 1u) | (above[1] & 1u) << 1 | (above[0] & 1u) << 2 |
                                  (above[-1] & 1u) << 3 | (p[-1] & 1u) << 4 |
                                  (below[-1] & 1u) << 5 | (below[0] & 1u) << 6 |
                                  (below[1] & 1u) << 7;
            *p = kRingLabels[ring];
        }
    }
}

}  // namespace brellin
