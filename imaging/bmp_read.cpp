// Windows bitmaps: uncompressed 8-bit (palette), 16-, 24- and 32-bit (also
// with colour masks), rows bottom-up or top-down.
#include <array>

#include "decoders.h"
#include "image.h"
#include "common/cli/utf8_path.h"

namespace fcc::imageio {
namespace {

// The fixed file header and the smallest information header accepted; 3 is the bit-fields
// compression code.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr uint32_t kBitFields = 3;

// One colour channel of a 16- or 32-bit pixel, given by its bit mask.
struct Channel {
    uint32_t shift = 0;
    uint32_t maximum = 0;  // the mask shifted down; 0 = no channel
    // Scales 0..maximum to 0..255 with rounding, in 64 bits so a 32-bit maximum cannot overflow: a
    // 5-bit value 16 gives (16 * 255 + 15) / 31 = 132.
    uint8_t eightBit(uint32_t pixel) const {
        const uint32_t value = (pixel >> shift) & maximum;
        if (maximum == 255) return static_cast<uint8_t>(value);
        return static_cast<uint8_t>((static_cast<uint64_t>(value) * 255 + maximum / 2) / maximum);
    }
};

// The channel of a mask that is one run of set bits; maximum 0 otherwise.
Channel channelOf(uint32_t mask) {
    if (mask == 0) return {};
    uint32_t shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const uint32_t run = mask >> shift;
    // run & (run + 1) is zero only for contiguous ones: 0x7C00 gives shift 10 and run 0x1F, kept,
    // while 0x5 gives run 5 and 5 & 6 = 4, refused.
    if ((run & (run + 1)) != 0) return {};
    return {shift, run};
}

BmpInfo parseBmpInfo(std::span<const uint8_t> bytes, std::string_view name) {
    using namespace detail;
    // The 54 bytes of both headers must be present before any fixed field is read.
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        fail(name, "not a BMP file (too short or no 'BM' signature)");
    const uint32_t infoSize = readU32(bytes, 14);
    if (infoSize < kInfoHeaderSize)
        fail(name, "unsupported BMP information header of " + std::to_string(infoSize) + " bytes");
    BmpInfo info;
    // Width and height are signed; a negative height is legal and marks top-down rows.
    info.width = static_cast<int32_t>(readU32(bytes, 18));
    info.height = static_cast<int32_t>(readU32(bytes, 22));
    info.bitsPerPixel = readU16(bytes, 28);
    info.compression = readU32(bytes, 30);
    info.dataOffset = readU32(bytes, 10);
    info.fileSize = bytes.size();
    return info;
}

}  // namespace

BmpInfo readBmpInfo(const std::filesystem::path& path) {
    const auto bytes = readFileBytes(path);
    // The path is turned into UTF-8 only for use in messages.
    return parseBmpInfo(bytes, cli::pathToUtf8(path));
}

namespace detail {

Decoded decodeBmp(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    const BmpInfo info = parseBmpInfo(bytes, name);
    const int32_t bpp = info.bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        fail(name, "BMP with " + std::to_string(bpp) + " bits per pixel is not supported (8, 16, 24 or 32)");
    // Masks are honoured only with 16 or 32 bits; bit-fields with 8 or 24 bits is refused as
    // compressed just below.
    const bool bitFields = info.compression == kBitFields && (bpp == 16 || bpp == 32);
    if (info.compression != 0 && !bitFields)
        fail(name, "compressed BMP is not supported (compression " + std::to_string(info.compression) + ")");
    const int64_t width = info.width;
    // In 64 bits so negating INT32_MIN cannot overflow.
    const int64_t height = info.height < 0 ? -static_cast<int64_t>(info.height) : info.height;
    const bool bottomUp = info.height > 0;
    checkImageSize(width, height, name, limits);
    const uint32_t infoSize = readU32(bytes, 14);
    if (info.dataOffset < kFileHeaderSize + infoSize) fail(name, "BMP pixel data would start inside its headers");

    std::array<uint8_t, 3 * 256> palette{};
    uint32_t paletteCount = 0;
    if (bpp == 8) {
        // The colours-used field; 0 means a full palette of 256.
        const uint32_t used = readU32(bytes, 46);
        paletteCount = used == 0 ? 256 : used;
        if (paletteCount > 256) fail(name, "BMP palette has more than 256 entries");
        const std::size_t paletteStart = kFileHeaderSize + infoSize;
        // Each entry is four bytes, blue, green, red and one unused, turned into RGB below.
        if (paletteStart + 4ull * paletteCount > bytes.size()) fail(name, "BMP palette is cut short");
        for (uint32_t i = 0; i < paletteCount; ++i) {
            const std::size_t at = paletteStart + 4ull * i;
            palette[3 * i] = bytes[at + 2];
            palette[3 * i + 1] = bytes[at + 1];
            palette[3 * i + 2] = bytes[at];
        }
    }
    // Channel masks of 16 and 32 bits per pixel: red, green, blue.
    std::array<uint32_t, 3> masks = bpp == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                              : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    if (bitFields) {
        // In the information header from version 2 on, else right after it.
        const std::size_t at = infoSize >= 52 ? kFileHeaderSize + kInfoHeaderSize : kFileHeaderSize + infoSize;
        // The masks must also end before the pixel data starts.
        if (at + 12 > bytes.size() || at + 12 > info.dataOffset) fail(name, "BMP colour masks are cut short");
        for (std::size_t c = 0; c < 3; ++c) masks[c] = readU32(bytes, at + 4 * c);
    }
    std::array<Channel, 3> channels{};
    for (std::size_t c = 0; c < 3; ++c) {
        channels[c] = channelOf(masks[c]);
        // A 16-bit pixel holds only 16 bits, so a mask above them is refused as well as an empty
        // or split one.
        if (channels[c].maximum == 0 || (bpp == 16 && masks[c] > 0xFFFF))
            fail(name, "BMP colour mask is empty or not one run of bits");
    }
    // Rows are padded to a multiple of 4 bytes: 24 bits and width 5 give (120 + 31) / 32 * 4 = 16
    // bytes, 15 of pixels and one of padding.
    const uint64_t stride = ((static_cast<uint64_t>(bpp) * static_cast<uint64_t>(width) + 31) / 32) * 4;
    // Checked first so that bytes.size() - info.dataOffset below cannot wrap round.
    if (info.dataOffset > bytes.size()) fail(name, "BMP pixel data is cut short (it would start after the file's end)");
    // The padded rows of all lines are measured against the bytes from the data offset to the end.
    checkDataFits("BMP pixel data", stride * static_cast<uint64_t>(height), bytes.size() - info.dataOffset, width, height, name);

    // Every depth is decoded to three channels, RGB, one row per image line from the top.
    Decoded out{static_cast<int32_t>(width), static_cast<int32_t>(height), 3, {}};
    out.pixels.resize(static_cast<std::size_t>(width * height * 3));
    for (int64_t row = 0; row < height; ++row) {
        // Bottom-up files store the lowest image line first, so output row 0 comes from stored row
        // height - 1.
        const int64_t stored = bottomUp ? height - 1 - row : row;
        const uint8_t* src = bytes.data() + info.dataOffset + stride * static_cast<uint64_t>(stored);
        uint8_t* dst = out.pixels.data() + row * width * 3;
        if (bpp == 24) {
            // The common card scan: each row's BGR triples turned round.
            for (int64_t x = 0; x < width; ++x, dst += 3, src += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        } else if (bpp == 8) {
            for (int64_t x = 0; x < width; ++x, dst += 3) {
                const uint8_t index = src[x];
                // A pixel index past the palette fails the whole image, not just the pixel.
                if (index >= paletteCount) fail(name, "BMP pixel refers to a missing palette entry");
                dst[0] = palette[3 * index];
                dst[1] = palette[3 * index + 1];
                dst[2] = palette[3 * index + 2];
            }
        } else {
            for (int64_t x = 0; x < width; ++x, dst += 3) {
                // Pixels are little-endian, 2 or 4 bytes each; bits outside the three masks are
                // ignored.
                const uint8_t* p = src + x * (bpp / 8);
                const uint32_t value = bpp == 16 ? static_cast<uint32_t>(p[0] | (p[1] << 8))
                                                 : static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                                       (static_cast<uint32_t>(p[2]) << 16) |
                                                       (static_cast<uint32_t>(p[3]) << 24);
                for (std::size_t c = 0; c < 3; ++c) dst[c] = channels[c].eightBit(value);
            }
        }
    }
    return out;
}

}  // namespace detail
}  // namespace fcc::imageio
