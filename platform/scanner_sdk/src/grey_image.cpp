/*
 * Converts a captured greyscale image to the scanner's fixed frame in two steps. First it
 * resamples from the reported pixels per millimetre to the 500 dpi scale, taking the nearest
 * pixel. Then it centres the result on a white canvas of the frame size, cropping whatever does
 * not fit. Both steps use row-major pixels, width × height bytes.
 */
#include "grey_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scanner_sdk.h"

namespace scanner_sdk {

GreyImage fitToFrame(const GreyImage &image, int32_t width, int32_t height) {
    GreyImage framed;
    framed.width = width;
    framed.height = height;
    // Every pixel starts white, so the margins around a smaller image stay white.
    framed.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kWhite);
    // Offsets of the image in the frame; negative when the image is larger.
    const int32_t offsetX = (width - image.width) / 2;
    // A 300-high image in a 292-high frame gives offsetY -4, so frame row 0 copies image row 4.
    const int32_t offsetY = (height - image.height) / 2;
    const int32_t firstX = std::max(0, offsetX);
    const int32_t lastX = std::min(width, offsetX + image.width);
    // When no columns overlap, as with a zero-width image, the frame is returned all white.
    if (firstX >= lastX) {
        return framed;
    }
    for (int32_t y = std::max(0, offsetY); y < std::min(height, offsetY + image.height); ++y) {
        // Skips the firstX - offsetX image columns that fall left of the frame.
        const uint8_t *source = image.pixels.data() +
                                static_cast<size_t>(y - offsetY) * static_cast<size_t>(image.width) +
                                static_cast<size_t>(firstX - offsetX);
        std::memcpy(framed.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) +
                        static_cast<size_t>(firstX),
                    source, static_cast<size_t>(lastX - firstX));
    }
    return framed;
}

GreyImage resampleTo500Dpi(const GreyImage &image, double pixelsPerMm) {
    // Written as !(x > 0) so that a NaN resolution also leaves the image untouched.
    if (!(pixelsPerMm > 0.0)) {
        return image;
    }
    const double scale = kPixelsPerMm500Dpi / pixelsPerMm;
    // A scale less than 1% off is treated as already 500 dpi.
    if (std::fabs(scale - 1.0) < 0.01 || image.width <= 0 || image.height <= 0) {
        return image;
    }
    GreyImage resampled;
    // Sizes are rounded and kept at least 1. At scale 1.25, a 200 × 240 image becomes 250 × 300.
    resampled.width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.width * scale)));
    resampled.height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(image.height * scale)));
    resampled.pixels.resize(static_cast<size_t>(resampled.width) * static_cast<size_t>(resampled.height));
    for (int32_t y = 0; y < resampled.height; ++y) {
        // Each target row takes the source row under its centre. At scale 1.25, target row 3 maps
        // to 3.5 / 1.25 = 2.8, which is source row 2. The min keeps the last row inside the image.
        const auto sourceY = std::min<int32_t>(image.height - 1, static_cast<int32_t>((y + 0.5) / scale));
        for (int32_t x = 0; x < resampled.width; ++x) {
            const auto sourceX = std::min<int32_t>(image.width - 1, static_cast<int32_t>((x + 0.5) / scale));
            resampled.pixels[static_cast<size_t>(y) * static_cast<size_t>(resampled.width) +
                             static_cast<size_t>(x)] =
                image.pixels[static_cast<size_t>(sourceY) * static_cast<size_t>(image.width) +
                             static_cast<size_t>(sourceX)];
        }
    }
    return resampled;
}

GreyImage toScannerFrame(const GreyImage &image, double pixelsPerMm) {
    // Resampling comes first so that the centring works on 500 dpi sizes.
    return fitToFrame(resampleTo500Dpi(image, pixelsPerMm), NBIO_IMAGE_WIDTH, NBIO_IMAGE_HEIGHT);
}

} // namespace scanner_sdk
