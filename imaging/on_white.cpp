/*
 * Lays a sample with alpha over white in integer arithmetic: 8-bit PNG samples pass through two
 * gamma tables built once on first use, 16-bit ones are premultiplied and then offset by the
 * uncovered share of white, and TIFF samples come already premultiplied.
 */
#include "on_white.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fcc::imageio::detail {
namespace {

// libpng's 8-bit gamma table for an exponent in units of 1/100000.
std::array<uint8_t, 256> gammaTable(double exponent) {
    // Entries 0 and 255 stay exact; each other entry is 255 × (i/255)^(exponent/100000), rounded.
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] =
            i == 0 || i == 255 ? static_cast<uint8_t>(i)
                               : static_cast<uint8_t>(std::floor(255 * std::pow(i / 255., exponent * .00001) + .5));
    return table;
}

// To linear light and back: the file's gamma is sRGB's 1/2.2 (45455), the
// output's 2.2, each the rounded reciprocal of the other.
const std::array<uint8_t, 256>& toLinear() {
    static const std::array<uint8_t, 256> table = gammaTable(219998);
    return table;
}
const std::array<uint8_t, 256>& fromLinear() {
    static const std::array<uint8_t, 256> table = gammaTable(45455);
    return table;
}

}  // namespace

uint8_t pngOnWhite8(uint8_t value, uint8_t alpha) {
    if (alpha == 255) return value;
    if (alpha == 0) return 255;
    // Divides by 255 with rounding as (sum + sum/256)/256; sum never passes 65153, which gives
    // 255, so the index stays inside the table.
    const uint32_t sum = uint32_t{toLinear()[value]} * alpha + 255u * (255u - alpha) + 128u;
    return fromLinear()[(sum + (sum >> 8)) >> 8];
}

uint8_t premultipliedOnWhite16(uint16_t premultiplied, uint16_t alpha) {
    const uint32_t value = std::min<uint32_t>(65535, uint32_t{premultiplied} + (65535u - alpha));
    return static_cast<uint8_t>((value * 255 + 32767) / 65535);
}

uint8_t pngOnWhite16(uint16_t value, uint16_t alpha) {
    uint16_t premultiplied = value;
    if (alpha == 0) {
        premultiplied = 0;
    } else if (alpha != 65535) {
        const uint32_t product = uint32_t{value} * alpha + 32768u;
        // (product + product/65536)/65536 stands for product/65535, so value × alpha is scaled
        // back to 16 bits with rounding.
        premultiplied = static_cast<uint16_t>((product + (product >> 16)) >> 16);
    }
    return premultipliedOnWhite16(premultiplied, alpha);
}

uint8_t tiffOnWhite(uint8_t premultiplied, uint8_t alpha) {
    // Premultiplied 100 at alpha 128 gives 100 + 127 = 227.
    const uint32_t value = uint32_t{premultiplied} + (255u - alpha);
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

}  // namespace fcc::imageio::detail
