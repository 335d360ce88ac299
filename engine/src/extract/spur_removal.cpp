#include "extract/spur_removal.h"

#include <algorithm>
#include <array>

#include "extract/ridge_following.h"

namespace brellin {

uint8_t downgradedLabel(uint8_t label) {
    switch (label) {
        case kLabelEnding:
            return kLabelNone;
        case kLabelBifurcation:
            return kLabelRidge;
        case kLabelCrossing:
            return kLabelBifurcation;
        default:
            return label;
    }
}

namespace {

// Walks from the ending; returns the point count c of the walk.
int32_t walkSpur(const SkeletonImage& image, PixelPoint ending, int32_t stepLimit,
                 std::array<PixelPoint, kSpurWalkCapacity>& path) {
    path[0] = ending;
    path[1] = ending;
    int32_t c = 2;
    for (int32_t j = 0; j < stepLimit; ++j) {
        const PixelPoint current = path[static_cast<std::size_t>(j + 1)];
        const PixelPoint previous = path[static_cast<std::size_t>(j)];
        if (!nextRidgeStep(image, current, previous, path[static_cast<std::size_t>(j + 2)])) {
            return c - 1;
        }
        if (image.at(path[static_cast<std::size_t>(j + 2)]) >= 2) {
            return c;
        }
        ++c;
    }
    return stepLimit + 2;
}

}  // namespace

void removeSpurs(const SkeletonImage& image, PixelWindow window, int32_t stepLimit,
                 int32_t deletionBound) {
    if (!image.valid()) {
        return;
    }
    stepLimit = std::clamp(stepLimit, 0, kSpurWalkCapacity - 2);
    const PixelWindow w = innerWindow(image, window);
    std::array<PixelPoint, kSpurWalkCapacity> path{};
    for (int32_t x = w.x0; x < w.x1; ++x) {
        for (int32_t y = w.y0; y < w.y1; ++y) {
            if (image.at(x, y) != kLabelEnding) {
                continue;
            }
            const int32_t c = walkSpur(image, {x, y}, stepLimit, path);
            if (c >= deletionBound) {
                continue;
            }
            uint8_t& stop = image.at(path[static_cast<std::size_t>(c)]);
            stop = downgradedLabel(stop);
            for (int32_t k = 1; k < c; ++k) {
                image.at(path[static_cast<std::size_t>(k)]) = kLabelNone;
            }
        }
    }
}

}  // namespace brellin
