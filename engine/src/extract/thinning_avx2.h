// The thinning rules 32 pixels at a time with AVX2 (see thinning_stretches.h).
// Call only after avx2Available() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/cpu_features.h"

namespace brellin {

// peelStretches for iteration i (deletion value 200 - i) over one row of the
// window: the horizontal sub-pass, or the vertical one. Returns the first
// column left over; sets deleted when a pixel was deleted.
int32_t peelRowAvx2(uint8_t* row, std::ptrdiff_t width, int32_t x, int32_t endColumn,
                    std::size_t limit, bool vertical, uint8_t i, bool& deleted);

}  // namespace brellin
