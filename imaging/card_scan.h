// Card scans as the card check takes them: any supported image file, read by
// its content, becomes one 24-bit colour raster.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fcc::imageio {

// Red, green, blue per pixel, rows top to bottom, no padding: the raster the
// bridge's Convert24BmpToRaw gives for a 24-bit BMP.
struct ColourImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a card scan by its first bytes: BMP (8-bit palette or grey, 16, 24
// and 32 bit, bottom-up or top-down), PNG, TIFF or JPEG (and PPM/PGM). Grey, palette,
// 16-bit samples and transparency become the same 24-bit raster (grey g gives
// g, g, g; transparent parts are laid on white). Throws ImageError naming
// `name` and the problem for anything unreadable, truncated or unsupported.
// limits are checked from the header, before the pixels are allocated or decoded.
ColourImage readCardScan(std::span<const uint8_t> bytes, const std::string& name, const ReadLimits& limits = {});
ColourImage readCardScanFile(const std::string& path, const ReadLimits& limits = {});

}  // namespace fcc::imageio
