// The cross-shaped smoothing of a row sixteen pixels at a time with AVX2.
// Call only after avx2Available() said yes.
#pragma once

#include <cstdint>

#include "extract/cpu_features.h"

namespace brellin {

// out[x] = (above[x] + row[x - 1] + 2 row[x] + row[x + 1] + below[x]) / 6
// from column x, sixteen at a time while x + 17 <= width; returns the column
// where it stopped.
int32_t crossSmoothRowAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                           uint8_t* out, int32_t x, int32_t width);

}  // namespace brellin
