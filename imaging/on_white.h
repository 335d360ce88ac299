// Transparent pixels laid on white, the colour of the background, with the
// arithmetic of the codec libraries of the Linux build, so that every back
// end gives the same raster.
#pragma once

#include <cstdint>

namespace fcc::imageio::detail {

// An 8-bit PNG sample and its alpha, composed in linear light (sRGB taken
// as gamma 2.2) and brought back, as libpng composes on a background.
uint8_t pngOnWhite8(uint8_t value, uint8_t alpha);
// A 16-bit PNG sample (linear) and its alpha: premultiplied, laid on white
// and rounded to 8 bits (257 x v gives back v).
uint8_t pngOnWhite16(uint16_t value, uint16_t alpha);
// The same for a sample that is already premultiplied.
uint8_t premultipliedOnWhite16(uint16_t premultiplied, uint16_t alpha);
// A premultiplied 8-bit TIFF sample and its alpha (opaque: 255).
uint8_t tiffOnWhite(uint8_t premultiplied, uint8_t alpha);

}  // namespace fcc::imageio::detail
