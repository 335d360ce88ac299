// Windows bitmaps: uncompressed 8-bit (palette), 24-bit and 32-bit.
#include <array>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio {
namespace {

// A 14-byte file header is followed by an information header of at least 40 bytes.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

BmpInfo parseBmpInfo(std::span<const uint8_t> bytes, std::string_view name) {
    using namespace detail;
    // Both headers must be present before any field is read, so every fixed offset read here and
    // later (up to byte 49) stays inside the buffer.
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
        fail(name, "not a BMP file (too short or no 'BM' signature)");
    // Larger information headers are accepted, since only the fields common to all of them are
    // read.
    const uint32_t infoSize = readU32(bytes, 14);
    if (infoSize < kInfoHeaderSize)
        fail(name, "unsupported BMP information header of " + std::to_string(infoSize) + " bytes");
    BmpInfo info;
    // Width and height are stored signed, so a top-down image comes out with a negative height.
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
    return parseBmpInfo(bytes, path.string());
}

namespace detail {

Decoded decodeBmp(std::span<const uint8_t> bytes, std::string_view name) {
    const BmpInfo info = parseBmpInfo(bytes, name);
    if (info.compression != 0)
        fail(name, "compressed BMP is not supported (compression " + std::to_string(info.compression) + ")");
    const int32_t bpp = info.bitsPerPixel;
    if (bpp != 8 && bpp != 24 && bpp != 32)
        fail(name, "BMP with " + std::to_string(bpp) + " bits per pixel is not supported (8, 24 or 32)");
    const int64_t width = info.width;
    // A negative height means rows stored top-down. int64 keeps the negation of INT32_MIN from
    // overflowing.
    const int64_t height = info.height < 0 ? -static_cast<int64_t>(info.height) : info.height;
    const bool bottomUp = info.height > 0;
    checkDimensions(width, height, name);

    std::array<uint8_t, 3 * 256> palette{};
    uint32_t paletteCount = 0;
    if (bpp == 8) {
        const uint32_t used = readU32(bytes, 46);
        // A colours-used count of 0 means the full 256 entries.
        paletteCount = used == 0 ? 256 : used;
        if (paletteCount > 256) fail(name, "BMP palette has more than 256 entries");
        // The palette starts right after the information header, whatever its size. Each entry
        // takes 4 bytes in B, G, R, reserved order and is kept here as RGB.
        const std::size_t paletteStart = kFileHeaderSize + readU32(bytes, 14);
        if (paletteStart + 4ull * paletteCount > bytes.size()) fail(name, "BMP palette is cut short");
        for (uint32_t i = 0; i < paletteCount; ++i) {
            const std::size_t at = paletteStart + 4ull * i;
            palette[3 * i] = bytes[at + 2];
            palette[3 * i + 1] = bytes[at + 1];
            palette[3 * i + 2] = bytes[at];
        }
    }
    // Rows are padded to 4 bytes. For 24 bpp and width 5, (120 + 31) / 32 * 4 = 16 bytes: 15 bytes
    // of pixels plus 1 of padding.
    const uint64_t stride = ((static_cast<uint64_t>(bpp) * static_cast<uint64_t>(width) + 31) / 32) * 4;
    // The sum is done in 64 bits so the bounds check cannot wrap.
    if (static_cast<uint64_t>(info.dataOffset) + stride * static_cast<uint64_t>(height) > bytes.size())
        fail(name, "BMP pixel data is cut short");

    Decoded out{static_cast<int32_t>(width), static_cast<int32_t>(height), 3, {}};
    out.pixels.resize(static_cast<std::size_t>(width * height * 3));
    for (int64_t row = 0; row < height; ++row) {
        // Output row 0 is always the top of the picture; for bottom-up files it is the last stored
        // row.
        const int64_t stored = bottomUp ? height - 1 - row : row;
        const uint8_t* src = bytes.data() + info.dataOffset + stride * static_cast<uint64_t>(stored);
        uint8_t* dst = out.pixels.data() + row * width * 3;
        for (int64_t x = 0; x < width; ++x, dst += 3) {
            if (bpp == 8) {
                const uint8_t index = src[x];
                // An index past the stated palette size is refused, not read as an unset entry.
                if (index >= paletteCount) fail(name, "BMP pixel refers to a missing palette entry");
                dst[0] = palette[3 * index];
                dst[1] = palette[3 * index + 1];
                dst[2] = palette[3 * index + 2];
            } else {
                // 24-bit and 32-bit pixels are stored B, G, R (and a fourth byte for 32 bits).
                // They are reversed to RGB, and the fourth byte is dropped.
                const uint8_t* p = src + x * (bpp / 8);
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
            }
        }
    }
    return out;
}

}  // namespace detail
}  // namespace fcc::imageio
