// The per-pixel direction rule eight pixels at a time with AVX2. Call only
// after avx2Available() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/cpu_features.h"

namespace brellin {

// pixelDirectionsFromSums for the first pixels of count, eight at a time
// (sums: four per pixel); returns how many it did (a multiple of 8).
std::size_t pixelDirectionsAvx2(const int32_t* sums, std::size_t count, int32_t flatLimit,
                                uint8_t* directions, uint8_t* clarity);

}  // namespace brellin
