// Direction field: pixel directions with clarity, background marking,
// smoothing along the ridges, block directions.
//
// Directions are orientations in 1.5-degree units (0..119, 127 = none) with
// bit 7 as the background bit. Each operation leaves its outputs untouched
// when a raster is smaller than the sizes given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/direction_field_avx2.h"

namespace brellin {

inline constexpr uint8_t kUndefinedDirection = 127;
inline constexpr uint8_t kDirectionBackgroundBit = 0x80;
inline constexpr uint8_t kDirectionValueBits = 0x7F;

struct PixelDirection {
    uint8_t direction;  // 0..119, or kUndefinedDirection
    uint8_t clarity;    // 0..255
};

// Largest window radius of estimatePixelDirections: keeps every product of
// the direction rule within 32 bits.
inline constexpr int32_t kMaxDirectionRadius = 32;

// Direction and clarity of one pixel from the window sums S0..S3 of the
// grey differences along directions 0, 30, 60 and 90 (each at most 510 x
// the window area, for a radius up to kMaxDirectionRadius). flatLimit: 22 x
// the window area; windows with no stronger difference get clarity 255.
PixelDirection pixelDirectionFromSums(int32_t s0, int32_t s1, int32_t s2, int32_t s3,
                                      int32_t flatLimit);

// pixelDirectionFromSums for a row of pixels: sums holds S0..S3 of each
// pixel in turn (non-negative, as above); as many pixels as all three spans
// hold.
void pixelDirectionsFromSums(std::span<const int32_t> sums, int32_t flatLimit,
                             std::span<uint8_t> directions, std::span<uint8_t> clarity);

// image: the half-resolution image on entry, its clarity map on return
// (0 = clear ridges .. 255 = no dominant direction). directions: bits 0-6
// rewritten, bit 7 kept. The window is (2 radius + 1) squared, clipped;
// radius 0 .. kMaxDirectionRadius.
void estimatePixelDirections(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> image,
                             std::span<uint8_t> directions, int32_t radius);

// Sets bit 7 where at most half of the (clipped) window is clear (clarity
// below 205).
void markBackground(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> directions,
                    std::span<const uint8_t> clarity, int32_t radius);

// Filters the padded image in place along the direction of its
// half-resolution pixel; pixels without a direction get their 3 x 3 mean.
// directions: (paddedWidth / 2) x (paddedHeight / 2) bytes.
void smoothAlongDirections(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image,
                           std::span<const uint8_t> directions);

// Working buffers of estimatePixelDirections and smoothAlongDirections, kept
// by a caller that runs them again and again: only their capacity carries
// over from one call to the next (every entry read is written first in the
// same call).
struct DirectionFieldScratch {
    // estimatePixelDirections
    std::vector<uint16_t> ring;
    std::vector<uint16_t> columnSums;
    std::vector<int32_t> windowSums;
    std::vector<uint8_t> pending;
    std::vector<uint8_t> rowDirections;
    // smoothAlongDirections (the AVX2 variant)
    std::vector<SmoothingKernelSteps> steps;
    std::vector<uint32_t> patches;
    std::vector<uint8_t> zeroRow;
    std::vector<int32_t> groupSums;
};
void estimatePixelDirections(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> image,
                             std::span<uint8_t> directions, int32_t radius,
                             DirectionFieldScratch& scratch);
void smoothAlongDirections(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image,
                           std::span<const uint8_t> directions, DirectionFieldScratch& scratch);

// One direction per block from the doubled-angle mean of the 8 x 8
// half-resolution pixels around it; border blocks hold 128.
void buildBlockDirectionMap(int32_t halfWidth, int32_t halfHeight, int32_t blockColumns,
                            int32_t blockRows, std::span<const uint8_t> directions,
                            std::span<uint8_t> blocks);

}  // namespace brellin
