// Format decoders behind readGreyImage. Each returns the picture as the file
// holds it, grey or colour; the conversion to grey happens in grey.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fcc::imageio {
struct GreyImage;
}

namespace fcc::imageio::detail {

struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;  // 1 = grey, 3 = red, green, blue
    std::vector<uint8_t> pixels;
};

[[noreturn]] void fail(std::string_view name, std::string_view reason);
// Refuses sizes that are empty or beyond kMaxSide / kMaxPixels.
void checkDimensions(int64_t width, int64_t height, std::string_view name);

Decoded decodeBmp(std::span<const uint8_t> bytes, std::string_view name);
Decoded decodePnm(std::span<const uint8_t> bytes, std::string_view name);
Decoded decodePng(std::span<const uint8_t> bytes, std::string_view name);
Decoded decodeTiff(std::span<const uint8_t> bytes, std::string_view name);
Decoded decodeJpeg(std::span<const uint8_t> bytes, std::string_view name);
// An uncompressed 8-bit grey TIFF without libtiff; nothing for any other
// TIFF, which decodeTiff reads.
std::optional<Decoded> decodePlainTiff(std::span<const uint8_t> bytes, std::string_view name);
// A grey raster as PNG file bytes.
std::vector<uint8_t> encodePng(const GreyImage& image, std::string_view name);

// Picks the decoder by the file's first bytes; `expected` names the formats
// in the message for anything else.
Decoded decodeByContent(std::span<const uint8_t> bytes, std::string_view name, std::string_view expected);

uint16_t readU16(std::span<const uint8_t> bytes, std::size_t offset);
uint32_t readU32(std::span<const uint8_t> bytes, std::size_t offset);

}  // namespace fcc::imageio::detail
