// Following a skeleton ridge from a labelled point for a few pixels, and the
// whole-degree angles minutiae detection compares ridges with.
#pragma once

#include <array>
#include <cstdint>

#include "extract/skeleton_labels.h"

namespace brellin {

// Ridge and branch following keep at most this many points.
inline constexpr int32_t kFollowCapacity = 13;

// A followed ridge or branch: points[0 .. count - 1].
struct RidgePath {
    std::array<PixelPoint, kFollowCapacity> points{};
    int32_t count = 0;

    PixelPoint last() const { return points[static_cast<std::size_t>(count - 1)]; }
};

enum class BranchEnd {
    failed,
    done,
    reachedBifurcation,
};

// Angle of the vector from -> to in whole degrees, -180 .. 180, from +x
// towards +y (downwards); 0 when the points are equal.
int32_t degreeAngle(PixelPoint from, PixelPoint to);

// Direction of a traced ridge from the angle o to its middle point and the
// angle t to its far point.
int32_t ridgeDirection(int32_t o, int32_t t);

// Follows the ridge that starts at `start` (usually an ending) until a
// labelled point, the image border or 13 points. Returns the point count
// (the path holds the points, start twice at the front), or 0 on failure.
int32_t followRidge(const SkeletonImage& image, PixelPoint start, RidgePath& path);

// The direction of a ridge that followRidge traced.
int32_t followedRidgeDirection(const RidgePath& path);

// Follows a branch whose path holds the bifurcation and the branch's first
// pixel (count 2). Neighbours 4-connected to the point before the current
// one are passed over. On failure the path keeps the points it collected.
BranchEnd followBranch(const SkeletonImage& image, RidgePath& path);

}  // namespace brellin
