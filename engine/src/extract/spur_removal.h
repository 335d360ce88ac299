// Cutting short ridge pieces that hang off an ending.
#pragma once

#include <cstdint>

#include "extract/skeleton_labels.h"

namespace brellin {

// Spur walks keep at most this many points (the step limit is at most 14).
inline constexpr int32_t kSpurWalkCapacity = 16;

// For every ending of the window (columns outer, rows inner): walk from it
// for up to stepLimit steps; when the walk meets a labelled point, or dies
// out, early enough (point count below deletionBound), the walked pixels
// are erased and the point where it stopped is downgraded. Returns whether
// a spur was cut (else the image is as it was).
bool removeSpurs(const SkeletonImage& image, PixelWindow window, int32_t stepLimit,
                 int32_t deletionBound);

// The label a point keeps when one of its branches is cut away.
uint8_t downgradedLabel(uint8_t label);

}  // namespace brellin
