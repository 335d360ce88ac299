/*
 * Reads a card scan through the shared decoder, which picks the format from the leading bytes, and
 * always returns 3 bytes per pixel. Colour results pass through unchanged. Grey results are
 * widened by copying each grey byte into red, green and blue, so grey 120 becomes 120, 120, 120.
 */
#include "card_scan.h"

#include "decoders.h"
#include "common/cli/utf8_path.h"

namespace fcc::imageio {

ColourImage readCardScan(std::span<const uint8_t> bytes, const std::string& name, const ReadLimits& limits) {
    detail::Decoded decoded = detail::decodeByContent(bytes, name, "BMP, PNG, TIFF or JPEG expected", limits);
    if (decoded.channels == 3) return ColourImage{decoded.width, decoded.height, std::move(decoded.pixels)};
    ColourImage colour{decoded.width, decoded.height, {}};
    colour.rgb.resize(decoded.pixels.size() * 3);
    for (std::size_t i = 0; i < decoded.pixels.size(); ++i)
        colour.rgb[3 * i] = colour.rgb[3 * i + 1] = colour.rgb[3 * i + 2] = decoded.pixels[i];
    return colour;
}

ColourImage readCardScanFile(const std::string& path, const ReadLimits& limits) {
    return readCardScan(readFileBytes(cli::pathFromUtf8(path)), path, limits);
}

}  // namespace fcc::imageio
