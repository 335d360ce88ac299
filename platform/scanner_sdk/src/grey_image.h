// Grey images inside the SDK and fitting them to the scanner's frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace scanner_sdk {

// 8-bit grey raster, rows top to bottom, no padding; 0 = black, 255 = white.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

inline constexpr uint8_t kWhite = 255;
inline constexpr double kPixelsPerMm500Dpi = 500.0 / 25.4;

// Centres image on a width x height frame: larger images are cropped, smaller
// ones padded with white (odd leftovers go to the right and bottom).
GreyImage fitToFrame(const GreyImage &image, int32_t width, int32_t height);

// Resamples an image of pixelsPerMm to 500 dpi (nearest neighbour). A
// resolution of 0 or below means the image already is 500 dpi.
GreyImage resampleTo500Dpi(const GreyImage &image, double pixelsPerMm);

// What every reader's image becomes: brought to 500 dpi (resampleTo500Dpi)
// and centred on the scanner's 248 x 292 frame (fitToFrame).
GreyImage toScannerFrame(const GreyImage &image, double pixelsPerMm);

} // namespace scanner_sdk
