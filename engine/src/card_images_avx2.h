// The horizontal step of card resampling sixteen target columns at a time
// with AVX2. Call only after avx2Available() said yes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "extract/cpu_features.h"

namespace brellin {

// Two groups of eight target columns, each group's source pixels (x0 and
// x0 + 1 of every column) within the 16 bytes from its base column.
struct ResampleGroupPair {
    std::array<int32_t, 2> base{};      // first source column of each group
    std::array<uint8_t, 32> picks{};    // per column: x0 - base, x0 + 1 - base
    std::array<int8_t, 32> weights{};   // per column: 10 - fx, fx
};

// out[j] = (row[x0] x (10 - fx) + row[x0 + 1] x fx) / 10 for the 16 x count
// columns of the pairs, in order.
void resampleAcrossAvx2(const uint8_t* row, const ResampleGroupPair* pairs, std::size_t count,
                        uint8_t* out);

}  // namespace brellin
