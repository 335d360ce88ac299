// The two-level ridge map (0 = ridge, 200 = other), in place.
//
// Each pixel inside the 8-pixel frame is classified by the oriented kernel
// (ridge_kernels.h) that its direction class and its block's ridge period
// select; a 3 x 3 majority vote removes isolated pixels and the frame is set
// to 200.
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

inline constexpr uint8_t kRidgePixel = 0;
inline constexpr uint8_t kOtherPixel = 200;

// binariseOriented, majority3x3, then the frame step. The image is
// paddedWidth x paddedHeight; pixelDirections is (paddedWidth / 2) x
// (paddedHeight / 2); ridgePeriods is (paddedWidth / 8) x (paddedHeight / 8).
// Returns false, touching nothing, when a buffer is smaller than that.
bool makeRidgeMap(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> paddedImage,
                  std::span<const uint8_t> pixelDirections, std::span<const uint8_t> ridgePeriods);

// The oriented filter over rows and columns 8 .. size-9, written back four
// rows late so that every read sees the grey image as it was on entry.
// Written rows receive 0 in their columns 0..7 and width-8 .. width-1; rows
// 0..7 and height-8 .. height-1 are not written.
bool binariseOriented(int32_t width, int32_t height, std::span<uint8_t> image,
                      std::span<const uint8_t> pixelDirections,
                      std::span<const uint8_t> ridgePeriods);

// 200 where the 3 x 3 window sums to 909 or more, else 0, for rows and
// columns 1 .. size-2, every sum from the values on entry; then the
// outermost rows and columns are set to 200.
bool majority3x3(int32_t width, int32_t height, std::span<uint8_t> image);

// Rows 0..7 and height-8 .. height-1, and columns 0..7 and width-8 ..
// width-1 of the other rows, set to 200.
bool setFrameToOther(int32_t width, int32_t height, std::span<uint8_t> image);

}  // namespace brellin
