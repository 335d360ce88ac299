// A grey image as a PNG data URL, for pages to show.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fcc::agent {

std::string base64(std::span<const uint8_t> bytes);

// "data:image/png;base64,..." of a width x height grey raster.
std::string pngDataUrl(int32_t width, int32_t height, std::span<const uint8_t> pixels);

}  // namespace fcc::agent
