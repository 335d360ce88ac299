// The bank of 24 oriented ridge kernels of the ridge map: three period
// bands (A 7 x 7, B 5 x 5, C 9 x 9) times eight direction classes, each a
// square of signed weights centred on the filtered pixel, with a threshold.
#pragma once

#include <array>
#include <cstdint>

namespace brellin {

enum RidgeBand : int32_t { kRidgeBandA = 0, kRidgeBandB = 1, kRidgeBandC = 2 };

inline constexpr int32_t kRidgeBandCount = 3;
inline constexpr int32_t kRidgeClassCount = 8;
inline constexpr int32_t kMaxRidgeKernelRadius = 4;
inline constexpr int32_t kMaxRidgeKernelSize = 2 * kMaxRidgeKernelRadius + 1;

struct RidgeKernel {
    int32_t radius = 0;
    // A pixel is ridge when its weighted sum is at most the threshold.
    int32_t threshold = 0;
    // Row-major from (dy, dx) = (-radius, -radius); size() x size() used.
    std::array<int16_t, kMaxRidgeKernelSize * kMaxRidgeKernelSize> weights{};

    constexpr int32_t size() const { return 2 * radius + 1; }
    // Weight at row offset dy (negative = up) and column offset dx
    // (negative = left); 0 outside the square.
    constexpr int32_t weight(int32_t dy, int32_t dx) const {
        if (dy < -radius || dy > radius || dx < -radius || dx > radius) {
            return 0;
        }
        return weights[static_cast<std::size_t>((dy + radius) * size() + dx + radius)];
    }
};

// The kernel of a band (kRidgeBandA .. kRidgeBandC) and a direction class
// (0..7); both are taken modulo their counts.
const RidgeKernel& ridgeKernel(int32_t band, int32_t directionClass);

// Band of a ridge period byte (tenths of a pixel): C from 105 on, B for
// 36..65, A otherwise (so background blocks, 0, use A and blocks without a
// period, 252..255, use C).
constexpr int32_t ridgeBand(uint8_t period) {
    if (period >= 105) {
        return kRidgeBandC;
    }
    if (period >= 36 && period <= 65) {
        return kRidgeBandB;
    }
    return kRidgeBandA;
}

// Direction class (0..7, sectors of 22.5 degrees centred on 0, 22.5, ...)
// of a pixel direction 0..120 (1.5-degree units); -1 for the background
// values above 120.
constexpr int32_t ridgeDirectionClass(uint8_t direction) {
    if (direction > 120) {
        return -1;
    }
    if (direction <= 7 || direction >= 113) {
        return 0;
    }
    return (direction - 8) / 15 + 1;
}

}  // namespace brellin
