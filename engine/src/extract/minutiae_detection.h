// Minutiae detection: skeleton repair and labelling of endings,
// bifurcations and crossings, in place.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

void detectMinutiae(int32_t paddedWidth, int32_t paddedHeight, int32_t blockColumns,
                    int32_t blockRows, std::span<uint8_t> paddedImage,
                    std::span<const uint8_t> directionClasses);

}  // namespace brellin
