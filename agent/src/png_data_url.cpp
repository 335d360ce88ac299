/*
 * Encodes grey rasters as PNG data URLs. pngDataUrl checks the size, copies the pixels into a
 * GreyImage and has storedPng make the PNG bytes. base64 then turns those bytes into the text
 * after the data URL prefix.
 */
#include "png_data_url.h"

#include <stdexcept>
#include <vector>

#include "imaging/image.h"
#include "stored_png.h"

namespace fcc::agent {

std::string base64(std::span<const uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every 3 bytes become 4 characters, with the tail rounded up: 4 bytes give 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
    }
    // One leftover byte gives two characters and "=="; two give three and "=". For example, the
    // bytes 0x4D 0x61 give "TWE=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0u);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string pngDataUrl(int32_t width, int32_t height, std::span<const uint8_t> pixels) {
    // The product is taken in size_t, so a large width times height does not overflow int32 before
    // the comparison.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("pngDataUrl: pixel count does not match the size");
    const imageio::GreyImage image{width, height, std::vector<uint8_t>(pixels.begin(), pixels.end())};
    return "data:image/png;base64," + base64(storedPng(image));
}

}  // namespace fcc::agent
