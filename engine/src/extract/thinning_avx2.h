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

// pruneStretches 32 pixels at a time over one row (`width` bytes per row)
// from column x; limit: bytes from row to the buffer's end. Returns the
// first column left over.
int32_t pruneRowAvx2(uint8_t* row, std::ptrdiff_t width, int32_t x, int32_t endColumn,
                     std::size_t limit);

}  // namespace brellin
