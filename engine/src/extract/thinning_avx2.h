// The thinning rules 32 pixels at a time with AVX2 (see thinning_stretches.h).
// Built only where the compiler can target AVX2 (BRELLIN_AVX2_UNITS); call
// only after avx2Available() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brellin {

// True when this processor runs AVX2 and this build has the AVX2 units
// (never in a build with BRELLIN_SCALAR_ONLY).
bool avx2Available();

// peelStretches for iteration i (deletion value 200 - i) over one row of the
// window: the horizontal sub-pass, or the vertical one. Returns the first
// column left over; sets deleted when a pixel was deleted.
int32_t peelRowAvx2(uint8_t* row, std::ptrdiff_t width, int32_t x, int32_t endColumn,
                    std::size_t limit, bool vertical, uint8_t i, bool& deleted);

}  // namespace brellin
