// Grey test images made from others: cut or framed to a size, or scaled by
// nearest neighbour (a 500 dpi image as a 600 dpi card, a card scan's size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fcc::testsupport {

struct GreyRaster {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The centre of image cut (or framed in white) to width x height.
inline GreyRaster centred(const GreyRaster& image, int32_t width, int32_t height) {
    GreyRaster out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height, 255)};
    const int32_t dx = (image.width - width) / 2;
    const int32_t dy = (image.height - height) / 2;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = x + dx;
            const int32_t sy = y + dy;
            if (sx >= 0 && sy >= 0 && sx < image.width && sy < image.height) {
                out.pixels[static_cast<std::size_t>(y) * width + x] =
                    image.pixels[static_cast<std::size_t>(sy) * image.width + sx];
            }
        }
    }
    return out;
}

// Nearest-neighbour change of size to width x height.
inline GreyRaster scaled(const GreyRaster& image, int32_t width, int32_t height) {
    GreyRaster out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            out.pixels[static_cast<std::size_t>(y) * width + x] =
                image.pixels[static_cast<std::size_t>(y * image.height / height) * image.width +
                             x * image.width / width];
        }
    }
    return out;
}

}  // namespace fcc::testsupport
