/*
 * Turns decoded pictures into the grey raster. Three-channel pixels average their red, green and
 * blue, and one-channel pictures are moved through unchanged.
 */
#include "grey.h"

namespace fcc::imageio {

uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue) {
    // The sum is computed in int after promotion and is at most 765, so it cannot wrap. For
    // example, (255, 0, 0) gives 85 and (10, 10, 11) gives 10.
    return static_cast<uint8_t>((red + green + blue) / 3);
}

GreyImage toGrey(const RgbImage& image) {
    GreyImage grey{image.width, image.height, {}};
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    grey.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        grey.pixels[i] = greyOf(image.pixels[3 * i], image.pixels[3 * i + 1], image.pixels[3 * i + 2]);
    return grey;
}

namespace detail {

GreyImage toGrey(Decoded decoded) {
    if (decoded.channels == 1)
        return GreyImage{decoded.width, decoded.height, std::move(decoded.pixels)};
    return imageio::toGrey(RgbImage{decoded.width, decoded.height, std::move(decoded.pixels)});
}

}  // namespace detail
}  // namespace fcc::imageio
