// Direction field: pixel directions with clarity, background marking,
// smoothing along the ridges, block directions.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

void estimatePixelDirections(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> image,
                             std::span<uint8_t> directions, int32_t radius);
void markBackground(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> directions,
                    std::span<const uint8_t> clarity, int32_t radius);
void smoothAlongDirections(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image,
                           std::span<const uint8_t> directions);
void buildBlockDirectionMap(int32_t halfWidth, int32_t halfHeight, int32_t blockColumns,
                            int32_t blockRows, std::span<const uint8_t> directions,
                            std::span<uint8_t> blocks);

}  // namespace brellin
