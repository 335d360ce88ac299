// The sample files shipped with the project and small evaluation sets.
#pragma once

#include <cstdint>
#include <filesystem>

#include "imaging/image.h"

namespace fcc::synth {

// Finger seeds of the shipped samples.
inline constexpr uint64_t kHolderFinger = 1;
inline constexpr uint64_t kOtherFinger = 2;
inline constexpr uint64_t kThirdFinger = 6;

// DIR/card-layout3.bmp (24-bit colour card scan at 300 dpi, the holder's
// finger in layout 3), DIR/live-holder.pgm, DIR/live-other.pgm (248 x 292),
// DIR/scanner/scan-N.pgm (248 x 292, what the simulated scanner serves).
void writeSamples(const std::filesystem::path& dir);

// DIR/F_K.pgm for fingers F = 101 .. 100 + fingers and impressions K = 1 ..
// impressions; finger F uses seed firstSeed + F - 101.
void writeEvaluationSet(const std::filesystem::path& dir, int32_t fingers, int32_t impressions,
                        imageio::RasterSize size, uint64_t firstSeed);

}  // namespace fcc::synth
