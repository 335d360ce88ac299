// The thinning rules 32 pixels at a time with AVX2 (see thinning_stretches.h).
// Call only after avx2Available() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/cpu_features.h"
#include "extract/thinning_rows.h"

namespace brellin {

// peelRows for iteration i (deletion value 200 - i): the rows of the
// sub-pass from `at` while whole rows can be done 32 pixels at a time.
// Returns where it stopped.
PeelPosition peelRowsAvx2(const PeelPass& pass, uint8_t i, PeelPosition at);

}  // namespace brellin
