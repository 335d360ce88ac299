// Cleaning bifurcations: the longer spur cut, scoring of bifurcations whose
// branches run into other bifurcations, and the repairs (erasing clusters,
// opening small loops, removing short bridges between ridges).
#pragma once

#include <array>
#include <cstdint>

#include "extract/ridge_following.h"
#include "extract/skeleton_labels.h"

namespace brellin {

// The three followed branches of one bifurcation.
using BranchSet = std::array<RidgePath, 3>;

// Spur cut (10, 10), then scoring and repairs over the window (at most one
// block of 8 x 8 pixels; a larger window is cut to that size). Returns
// whether it may have changed the image (false: the image is as it was).
bool cleanBifurcations(const SkeletonImage& image, PixelWindow window);

// When two branches end at the same pixel, cuts one of them open; returns
// whether the image changed.
bool openLoop(const SkeletonImage& image, const BranchSet& branches);

// Removes a branch that bridges to a neighbouring ridge; returns whether it
// reports a change.
bool removeBridge(const SkeletonImage& image, const BranchSet& branches);

}  // namespace brellin
