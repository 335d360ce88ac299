// Format decoders behind readGreyImage. Each returns the picture as the file
// holds it, grey or colour; the conversion to grey happens in grey.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"


namespace fcc::imageio::detail {

struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;  // 1 = grey, 3 = red, green, blue
    std::vector<uint8_t> pixels;
};

[[noreturn]] void fail(std::string_view name, std::string_view reason);
// Each decoder checks the size in its header against limits (checkImageSize)
// before it allocates or decodes the pixels.
Decoded decodeBmp(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits = {});
Decoded decodePnm(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits = {});
Decoded decodePng(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits = {});
Decoded decodeTiff(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits = {});
Decoded decodeJpeg(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits = {});
// An uncompressed 8-bit grey TIFF without libtiff; nothing for any other
// TIFF, which decodeTiff reads (a size beyond limits is refused here too).
std::optional<Decoded> decodePlainTiff(std::span<const uint8_t> bytes, std::string_view name,
                                       const ReadLimits& limits = {});
// Refuses an uncompressed image whose pixels need more bytes than the file has.
// what: "PNM pixel data", ...
void checkDataFits(std::string_view what, uint64_t needed, std::size_t available, int64_t width, int64_t height,
                   std::string_view name);
// How a PNG is compressed: compact for files that are kept; stored (deflate
// without compression, about a third larger) for an image that is shown once
// and crosses only the loopback interface, such as an answer's preview.
enum class PngEncoding : int32_t { compact = 0, stored = 1 };
// A grey raster as PNG file bytes.
std::vector<uint8_t> encodePng(const GreyImage& image, std::string_view name,
                               PngEncoding encoding = PngEncoding::compact);

// Picks the decoder by the file's first bytes; `expected` names the formats
// in the message for anything else.
Decoded decodeByContent(std::span<const uint8_t> bytes, std::string_view name, std::string_view expected,
                        const ReadLimits& limits = {});

uint16_t readU16(std::span<const uint8_t> bytes, std::size_t offset);
uint32_t readU32(std::span<const uint8_t> bytes, std::size_t offset);

}  // namespace fcc::imageio::detail
