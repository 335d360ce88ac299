// The two-level ridge map (0 = ridge, 200 = other), in place.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

void makeRidgeMap(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> paddedImage,
                  std::span<const uint8_t> pixelDirections, std::span<const uint8_t> ridgePeriods);

}  // namespace brellin
