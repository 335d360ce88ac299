// Card scans: reading a 24-bit BMP and cutting the fingerprint window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrom {

inline constexpr int32_t kCardWindowWidth = 260;
inline constexpr int32_t kCardWindowHeight = 294;
inline constexpr uint8_t kWhite = 255;

struct WindowOrigin {
    int32_t column;
    int32_t row;
};

// The window origin of a card layout (1 to 4), nothing for any other layout.
std::optional<WindowOrigin> cardWindowOrigin(int32_t layout);

// Writes the 260 x 294 grey window of the layout into target (grey = the mean
// of a pixel's three bytes, truncated). When the layout is unknown or the
// window does not lie inside width x height, target is filled with white.
// Null raster or target: nothing happens.
void cutCardWindow(const uint8_t *raster, uint8_t *target, int32_t width, int32_t height,
                   int32_t layout);

// A card scan read from a BMP: width x height pixels, red, green, blue.
struct ColourRaster {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Why a BMP could not be read.
enum class BmpError {
    None,
    CannotOpen,
    TruncatedHeader,
    NotBmp,         // signature is not "BM" or the information header is too short
    NotTrueColour,  // bits per pixel other than 24
    Compressed,
    BadSize,        // width or height 0, negative width, or absurdly large
    BadPixelOffset, // pixel data would start inside the headers
    TruncatedPixels
};

// Reads an uncompressed 24-bit BMP (bottom-up or top-down rows). On failure
// the raster is empty and error tells why.
ColourRaster readBmp24(const std::string &fileName, BmpError &error);

// Reads a 24-bit BMP into target (3 x width x height bytes of the file's
// image); target is left unchanged when the file cannot be read completely.
// Null arguments: nothing happens.
BmpError convert24BmpToRaw(const char *fileName, uint8_t *target);

} // namespace kestrom
