// The oriented ridge filter eight or sixteen pixels at a time with AVX2. Call only
// after avx2Available() said yes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/cpu_features.h"

namespace brellin {

// One step of a kernel's weighted sum: two weights times two values. In a
// mirrored step each value is the sum of the pixels at +offset and -offset
// (the two taps weigh the same); in a plain step it is one pixel. A last
// step with only one value left has second weight 0.
struct RidgeTapStep {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t second = 0;
    int32_t firstWeight = 0;
    int32_t secondWeight = 0;
    // (secondWeight << 16) | (firstWeight & 0xFFFF) in each 32-bit lane:
    // the multiplier of a 16-bit pair (first value, second value).
    alignas(16) int32_t packed[4] = {};
};

// The pixels centre .. centre + 15 through one kernel (its mirrored and
// plain steps and threshold): kRidgePixel where the sum is at most the
// threshold, else kOtherPixel, into out[0 .. 15].
void classifyRun16Avx2(const uint8_t* centre, const RidgeTapStep* mirrored, std::size_t mirroredCount,
                       const RidgeTapStep* plain, std::size_t plainCount, int32_t threshold,
                       uint8_t* out);

// The same for the eight pixels centre .. centre + 7, into out[0 .. 7].
void classifyRun8Avx2(const uint8_t* centre, const RidgeTapStep* mirrored, std::size_t mirroredCount,
                      const RidgeTapStep* plain, std::size_t plainCount, int32_t threshold,
                      uint8_t* out);

}  // namespace brellin
