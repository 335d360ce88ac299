// Thinning of the ridge map to a one-pixel skeleton, in place.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

void thinRidges(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image);
// Also used by minutiae detection on the box of a joined gap.
void pruneSkeleton(int32_t width, int32_t height, int32_t firstColumn, int32_t firstRow,
                   int32_t endColumn, int32_t endRow, std::span<uint8_t> image);

}  // namespace brellin
