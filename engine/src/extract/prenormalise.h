// Grey-level pre-normalisation of the input copy.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

void preNormalise(int32_t width, int32_t height, std::span<uint8_t> image);

}  // namespace brellin
