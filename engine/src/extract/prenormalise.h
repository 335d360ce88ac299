// Grey-level pre-normalisation of the input copy.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

// Cross smoothing (which also whitens the first and last column of every
// inner row) followed by histogram equalisation at half strength, in place
// on width x height bytes. Leaves the image untouched when it is smaller
// than that or empty.
void preNormalise(int32_t width, int32_t height, std::span<uint8_t> image);

// The two steps on their own.
void crossSmooth(int32_t width, int32_t height, std::span<uint8_t> image);
void equaliseHalfStrength(std::span<uint8_t> image);

}  // namespace brellin
