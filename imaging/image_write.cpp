/*
 * Writes grey and colour rasters as PGM, PNG and uncompressed BMP files. Each file writer first
 * checks that the pixel vector holds exactly width x height x channels bytes. It then builds the
 * whole file in memory and hands it to writeFileBytes at once. PNG bytes come from
 * detail::encodePng. The BMP writers share bmpHeaders and store rows bottom-up.
 */
#include <string>

#include "decoders.h"
#include "image.h"
#include "common/cli/utf8_path.h"

namespace fcc::imageio {
namespace {

// Little-endian stores into a vector already sized to hold them.
void putU16(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}
void putU32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void checkRaster(int32_t width, int32_t height, std::size_t bytes, std::size_t channels,
                 const std::filesystem::path& path) {
    // A zero or negative side, or a pixel vector of any other length, is refused before anything
    // is written.
    if (width <= 0 || height <= 0 ||
        bytes != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels)
        throw ImageError(cli::pathToUtf8(path) + ": raster size does not match its pixel count");
}

// Headers of an uncompressed bottom-up bitmap; returns the row stride.
std::vector<uint8_t> bmpHeaders(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t paletteBytes,
                                uint32_t& stride) {
    // Rows are padded to a multiple of 4 bytes. A 24-bit width of 3 gives (72 + 31) / 32 * 4 = 12;
    // an 8-bit width of 5 gives 8.
    stride = ((static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(width) + 31) / 32) * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; the palette sits between the
    // headers and the pixels.
    const uint32_t dataOffset = 54 + paletteBytes;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    // The vector starts zeroed, so compression, resolution, colour counts and row padding all stay
    // 0.
    std::vector<uint8_t> out(dataOffset + imageSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    putU32(out, 2, dataOffset + imageSize);
    putU32(out, 10, dataOffset);
    putU32(out, 14, 40);
    putU32(out, 18, static_cast<uint32_t>(width));
    // A positive height marks the rows as stored bottom-up.
    putU32(out, 22, static_cast<uint32_t>(height));
    putU16(out, 26, 1);
    putU16(out, 28, bitsPerPixel);
    putU32(out, 34, imageSize);
    return out;
}

}  // namespace

std::vector<uint8_t> encodePgm(int32_t width, int32_t height, std::span<const uint8_t> pixels) {
    // encodePgm does not compare the pixels with width x height; writePgm does that through
    // checkRaster.
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

void writePgm(const std::filesystem::path& path, int32_t width, int32_t height,
              std::span<const uint8_t> pixels) {
    checkRaster(width, height, pixels.size(), 1, path);
    writeFileBytes(path, encodePgm(width, height, pixels));
}

void writePgm(const std::filesystem::path& path, const GreyImage& image) {
    writePgm(path, image.width, image.height, image.pixels);
}

void writePng(const std::filesystem::path& path, const GreyImage& image) {
    checkRaster(image.width, image.height, image.pixels.size(), 1, path);
    writeFileBytes(path, detail::encodePng(image, cli::pathToUtf8(path)));
}

void writeBmp8(const std::filesystem::path& path, const GreyImage& image) {
    checkRaster(image.width, image.height, image.pixels.size(), 1, path);
    uint32_t stride = 0;
    auto out = bmpHeaders(image.width, image.height, 8, 1024, stride);
    for (uint32_t i = 0; i < 256; ++i) {
        // Palette entry i has blue, green and red all equal to i, with the fourth byte left 0, so
        // each pixel value reads back as the same grey.
        out[54 + 4 * i] = out[55 + 4 * i] = out[56 + 4 * i] = static_cast<uint8_t>(i);
    }
    for (int32_t row = 0; row < image.height; ++row) {
        const auto* src = image.pixels.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width;
        // 1078 is 54 + 1024. File row 0 takes the image's last row because the bitmap is
        // bottom-up.
        std::copy(src, src + image.width, out.begin() + 1078 + static_cast<std::ptrdiff_t>(row) * stride);
    }
    writeFileBytes(path, out);
}

void writeBmp24(const std::filesystem::path& path, const RgbImage& image) {
    checkRaster(image.width, image.height, image.pixels.size(), 3, path);
    uint32_t stride = 0;
    auto out = bmpHeaders(image.width, image.height, 24, 0, stride);
    for (int32_t row = 0; row < image.height; ++row) {
        const auto* src = image.pixels.data() + static_cast<std::size_t>(image.height - 1 - row) * image.width * 3;
        uint8_t* dst = out.data() + 54 + static_cast<std::size_t>(row) * stride;
        for (int32_t x = 0; x < image.width; ++x) {
            // BMP stores each pixel as blue, green, red, so red and blue swap places while
            // copying.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    writeFileBytes(path, out);
}

}  // namespace fcc::imageio
