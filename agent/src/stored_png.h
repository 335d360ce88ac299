// A grey raster as a PNG whose image data are deflate's stored blocks: no
// compression, so that writing one costs little more than copying it (the
// previews in the agent's answers).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace fcc::agent {

// With the image codecs where the build has them (stored_png_libpng.cpp),
// else with writeStoredPng (stored_png_codecless.cpp).
std::vector<uint8_t> storedPng(const imageio::GreyImage& image);

// Our own writer (stored_png_plain.cpp): IHDR, one IDAT, IEND.
std::vector<uint8_t> writeStoredPng(const imageio::GreyImage& image);

}  // namespace fcc::agent
