// The per-pixel direction rule eight pixels at a time and the directional
// smoothing of pixel groups with AVX2. Call only after avx2Available() said
// yes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "extract/cpu_features.h"

namespace brellin {

// pixelDirectionsFromSums for the first pixels of count, eight at a time
// (sums: four per pixel); returns how many it did (a multiple of 8).
std::size_t pixelDirectionsAvx2(const int32_t* sums, std::size_t count, int32_t flatLimit,
                                uint8_t* directions, uint8_t* clarity);

// The difference sums of one row (see rowDifferences in direction_field.cpp)
// for pixels x, x + 1, ... 32 at a time while x + 33 <= width: out[4 x + k]
// = |g - p| + |g - q| of the pixel g and its two neighbours along direction
// 30 k (above and below: the rows around row). Returns the column where it
// stopped.
int32_t rowDifferencesAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                           int32_t x, int32_t width, uint16_t* out);

// A smoothing kernel as five steps of two taps: the centre (with a mirror of
// weight 0), then the taps, unused ones of weight 0. Tap t (0 = centre)
// reads the patch words at read[2 t] (tap) and read[2 t + 1] (its mirror)
// from the group's centre word; weightPair[t] holds the tap's weight in its
// low and the mirror's in its high 16 bits. Two cache lines per kernel.
inline constexpr int32_t kSmoothingSteps = 5;
struct alignas(64) SmoothingKernelSteps {
    std::array<int32_t, 4 * kSmoothingSteps> read;
    std::array<uint32_t, 2 * kSmoothingSteps> weightPair;
};

// Smooths the 2 x 2 pixel groups of a row pair from column x (even) while
// x + 1 <= lastColumn and the group has a direction (below
// kDirectionCount). patchCentre: the patch words of the centre row, the
// word of group x at x / 2 and those of the other reads at the steps' read
// offsets from it, where the word of a column c holds the bytes (y, c),
// (y + 1, c), (y, c + 1), (y + 1, c + 1) of the unfiltered image and the
// words of groups x and x + 2 lie side by side. The results go to out0[x],
// out0[x + 1] (row y) and out1[x], out1[x + 1]. Returns the column where it
// stopped.
int32_t smoothPixelGroupsAvx2(const uint32_t* patchCentre, const uint8_t* directionRow,
                              const SmoothingKernelSteps* kernels, uint8_t* out0, uint8_t* out1,
                              int32_t x, int32_t lastColumn);

// The same groups from column x while x + 1 <= lastColumn, every one of
// them (kernels[kDirectionCount] for those without a direction), as sums:
// sums[2 x .. 2 x + 3] for (y, x), (y + 1, x), (y, x + 1), (y + 1, x + 1).
void sumPixelGroupsAvx2(const uint32_t* patchCentre, const uint8_t* directionRow,
                        const SmoothingKernelSteps* kernels, int32_t* sums, int32_t x,
                        int32_t lastColumn);

}  // namespace brellin
