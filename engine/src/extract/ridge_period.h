// Ridge period per block, in tenths of a pixel.
//
// For every interior block with a direction class (0..7) a 24-sample grey
// profile across the ridges (its signature) is taken; the spacing of its
// minima and maxima gives the period. Irregular, faint or outlying estimates
// are rejected, the gaps filled from valid blocks and the map smoothed.
//
// All functions take the padded size (the block grid is paddedWidth / 8 x
// paddedHeight / 8) and leave their outputs untouched when a raster is
// smaller than that grid or image requires.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extract/ridge_period_tables.h"

namespace brellin {

// Period values per block while the stage works; the final map holds their
// low bytes (so the negative codes become 252..255).
enum PeriodCode : int32_t {
    kPeriodNotEstimated = 0,   // border or background block
    kPeriodUnusable = -1,      // no usable extrema, or outside 40..200
    kPeriodOutOfLine = -2,     // more than 20 from its neighbours' mean
    kPeriodIrregular = -3,     // uneven spacing of the extrema
    kPeriodFaint = -4,         // too little contrast between extrema
};
inline constexpr int32_t kMinPeriod = 40;
inline constexpr int32_t kMaxPeriod = 200;
inline constexpr uint8_t kBackgroundDirectionClass = 8;

// Extrema of one signature, in increasing position (1..22); further
// extrema beyond the tenth are ignored.
inline constexpr int32_t kMaxSignatureExtrema = 10;
enum ExtremumKind : int32_t { kSignatureMinimum = 1, kSignatureMaximum = 2 };
struct SignatureExtrema {
    std::array<uint8_t, kMaxSignatureExtrema> position{};
    std::array<int32_t, kMaxSignatureExtrema> kind{};
    uint8_t count = 0;
};

// Fills the ridge period map (blockColumns x blockRows bytes) and returns the
// period deviation that the ridge period gate reads. Rasters too small for
// the grid get nothing written, and the deviation returned is that of a map
// without any period (which fails the gate).
double estimateRidgePeriods(int32_t paddedWidth, int32_t paddedHeight,
                            std::span<const uint8_t> paddedImage,
                            std::span<const uint8_t> directionClasses,
                            std::span<uint8_t> ridgePeriods);

// Working buffers of estimateRidgePeriods, kept by a caller that runs it
// again and again; their contents never carry over from one call to the
// next (every entry read is written first in the same call).
struct RidgePeriodScratch {
    std::vector<uint8_t> signatures;
    std::vector<int32_t> values;
    std::vector<int32_t> passIn;
    std::vector<int32_t> passOut;
};
double estimateRidgePeriods(int32_t paddedWidth, int32_t paddedHeight,
                            std::span<const uint8_t> paddedImage,
                            std::span<const uint8_t> directionClasses,
                            std::span<uint8_t> ridgePeriods, RidgePeriodScratch& scratch);

// Sampling and smoothing of the signatures: 24 bytes per block, block order;
// blocks not sampled are left as they are.
void computeSignatures(int32_t paddedWidth, int32_t paddedHeight,
                       std::span<const uint8_t> paddedImage,
                       std::span<const uint8_t> directionClasses, std::span<uint8_t> signatures);

// Extrema of one smoothed signature.
SignatureExtrema findSignatureExtrema(std::span<const uint8_t, kSignatureLength> signature);

// Period values from the smoothed signatures: extrema, period, regularity and
// contrast, then the check against the neighbourhood.
void measurePeriods(int32_t paddedWidth, int32_t paddedHeight,
                    std::span<const uint8_t> directionClasses, std::span<const uint8_t> signatures,
                    std::span<int32_t> periodValues);

// Fills the negative values from valid blocks (Gaussian, row and column
// interpolation) and smooths the map.
void fillPeriodGaps(int32_t paddedWidth, int32_t paddedHeight, std::span<int32_t> periodValues);

// One line of the interpolation passes: `length` blocks `stride` apart, the
// first and last being border blocks. Runs of non-positive blocks between
// two positive ones get the linear interpolation of the two; a run with no
// positive block before it gets the value after it, a run at the end the
// value before it. Reads `in`, writes `out`; zero blocks stay 0.
void interpolatePeriodLine(std::span<const int32_t> in, std::span<int32_t> out, size_t stride,
                           int32_t length);

// |mean of the non-zero bytes - 84.2| / 9.6 (mean 255 when there are none).
double updatePeriodDeviation(std::span<const uint8_t> ridgePeriods);

}  // namespace brellin
