// Fixed tables of the direction field: doubled-angle sine and cosine, the
// half-angle arctangent and the directional smoothing kernels.
#pragma once

#include <array>
#include <cstdint>

namespace brellin {

// Entry d (0..119) = 10000 x sin(3d degrees), entry 120 + d = 10000 x
// cos(3d degrees), truncated, with pi taken as 3.14159.
using SinCosTable = std::array<int16_t, 240>;
const SinCosTable& sinCosTable();

// Entry [y][x] at y x 128 + x = atan2(y, x) in degrees, divided by 1.5 and
// truncated (0..60); entry [0][0] = 0.
inline constexpr int32_t kHalfAngleSide = 128;
using HalfAngleTable = std::array<uint8_t, kHalfAngleSide * kHalfAngleSide>;
const HalfAngleTable& halfAngleTable();

// One tap stands for the two pixels (y + dy, x + dx) and (y - dy, x - dx).
struct DirectionKernelTap {
    int32_t dy = 0;
    int32_t dx = 0;
    int32_t weight = 0;
};

inline constexpr int32_t kMaxKernelTaps = 9;
inline constexpr int32_t kKernelWeightTotal = 71407;
inline constexpr int32_t kDirectionCount = 120;

// Taps in increasing (dy, dx) order, all with dy < 0 or dy = 0 and dx < 0;
// centre + 2 x (tap weights) = 71407 for every direction.
struct DirectionKernel {
    int32_t centre = 0;
    int32_t tapCount = 0;
    std::array<DirectionKernelTap, kMaxKernelTaps> taps{};
};

using DirectionKernelTable = std::array<DirectionKernel, kDirectionCount>;
const DirectionKernelTable& directionKernelTable();

}  // namespace brellin
