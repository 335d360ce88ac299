// Thinning of the ridge map to a one-pixel skeleton, in place.
//
// Input: 0 = ridge, 200 = other. Output: 1 = skeleton pixel, 0 = other.
// The window of the two routines is columns firstColumn .. endColumn-1 and
// rows firstRow .. endRow-1; width is the row length of the image. A window
// reaching the outermost row or column of the image is narrowed by one so
// that every neighbour read stays inside the image.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

// Iterations of peelRidges never exceed this: markers must stay below 100.
inline constexpr int32_t kMaxPeelIterations = 99;

// peelRidges then pruneSkeleton over the image without its 8-pixel frame.
void thinRidges(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image);

// Peels boundary pixels off the ridges, one horizontal and one vertical
// sub-pass per iteration, until an iteration deletes nothing (or after
// kMaxPeelIterations), then maps the whole width x height image to 1 / 0.
// Returns the number of iterations run.
int32_t peelRidges(int32_t width, int32_t height, int32_t firstColumn, int32_t firstRow,
                   int32_t endColumn, int32_t endRow, std::span<uint8_t> image);

// Deletes staircase inner corners and junction centres, scanning in place.
// Tests only bit 0 of the neighbours, so it also works on labelled
// skeletons (odd labels count as set). Also used by minutiae detection on
// the box of a joined gap.
void pruneSkeleton(int32_t width, int32_t height, int32_t firstColumn, int32_t firstRow,
                   int32_t endColumn, int32_t endRow, std::span<uint8_t> image);

}  // namespace brellin
