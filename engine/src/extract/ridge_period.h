// Ridge period per block, in tenths of a pixel.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

// Fills the ridge period map (blockColumns x blockRows bytes) and returns the
// period deviation that the ridge period gate reads.
double estimateRidgePeriods(int32_t paddedWidth, int32_t paddedHeight,
                            std::span<const uint8_t> paddedImage,
                            std::span<const uint8_t> directionClasses,
                            std::span<uint8_t> ridgePeriods);

}  // namespace brellin
