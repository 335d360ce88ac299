// Direction of a ridge ending or bifurcation of the labelled skeleton,
// measured by tracing its ridges. Bit 7 of a pixel serves as a temporary
// visited mark; every mark is gone again when a routine returns.
#pragma once

#include <array>
#include <cstdint>

#include "extract/skeleton_labels.h"

namespace brellin {

inline constexpr uint8_t kVisitedMark = 0x80;
// A traced ridge keeps at most 14 points; the arrays have one spare.
inline constexpr int32_t kTraceCapacity = 15;
inline constexpr int32_t kNoDirection = 128;

using TracePoints = std::array<PixelPoint, kTraceCapacity>;

// Bearing of (dx, dy) in 128ths of a turn, 0 along +x, growing towards +y.
int32_t vectorAngle(int32_t dx, int32_t dy);

// Direction between the two closest of three branch angles (each 0..127).
int32_t bifurcationDirection(int32_t a1, int32_t a2, int32_t a3);

// Traces the ridge from point start - 1 (start is 1 or 2), storing new
// points from index start on. Returns the number of points afterwards, or 0
// on failure.
int32_t traceRidge(const SkeletonImage& image, TracePoints& points, int32_t start);

// Direction 0..127 of the ending or bifurcation at (x, y), or kNoDirection.
int32_t measureDirection(const SkeletonImage& image, int32_t x, int32_t y);

}  // namespace brellin
