#include "extract/direction_field.h"

namespace brellin {

void estimatePixelDirections(int32_t, int32_t, std::span<uint8_t>, std::span<uint8_t>, int32_t) {}
void markBackground(int32_t, int32_t, std::span<uint8_t>, std::span<const uint8_t>, int32_t) {}
void smoothAlongDirections(int32_t, int32_t, std::span<uint8_t>, std::span<const uint8_t>) {}
void buildBlockDirectionMap(int32_t, int32_t, int32_t, int32_t, std::span<const uint8_t>,
                            std::span<uint8_t>) {}

}  // namespace brellin
