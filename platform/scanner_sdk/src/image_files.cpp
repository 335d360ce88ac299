/*
 * Decodes the two grey image file formats the simulated scanner reads, binary PGM and 8-bit
 * palette BMP, into GreyImage rasters with rows top to bottom. readGreyImageFile reads the whole
 * file into memory, refusing empty files and files larger than kMaxFileBytes, and picks the
 * decoder by the first byte. Each decoder checks its header fields and the length of the pixel
 * data against the buffer before copying pixels, and returns nothing on any mismatch.
 * kMaxImageSide bounds each side of the image.
 */
#include "image_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace scanner_sdk {

namespace {

// Largest file read whole: a maximal 8-bit image plus headers and palette.
constexpr std::streamoff kMaxFileBytes =
    static_cast<std::streamoff>(kMaxImageSide) * (kMaxImageSide + 4) + 4096;

// Little-endian, as BMP headers store it; the caller must keep at + 1 inside b.
uint16_t readU16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t readU32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Reads the next decimal header field of a PGM, skipping white space and
// comments; false at the end of the data or on a field too large.
bool readPgmNumber(std::span<const uint8_t> bytes, size_t &pos, int32_t &value) {
    while (pos < bytes.size()) {
        // A comment runs to the end of its line; the outer loop then skips the line break as white
        // space.
        if (bytes[pos] == '#') {
            while (pos < bytes.size() && bytes[pos] != '\n' && bytes[pos] != '\r') {
                ++pos;
            }
        } else if (std::isspace(bytes[pos])) {
            ++pos;
        } else {
            break;
        }
    }
    int64_t number = 0;
    size_t digits = 0;
    // Digits add up in 64 bits and stop at the first value past kMaxImageSide, so a long digit run
    // cannot overflow; this also rejects a maxval above 8192 before decodePgm applies its 255
    // limit.
    while (pos < bytes.size() && std::isdigit(bytes[pos])) {
        number = number * 10 + (bytes[pos] - '0');
        if (number > kMaxImageSide) {
            return false;
        }
        ++pos;
        ++digits;
    }
    value = static_cast<int32_t>(number);
    // No digit at pos, such as a letter or the end of the data, is a failure even though value has
    // been set to 0.
    return digits > 0;
}

} // namespace

std::optional<GreyImage> decodePgm(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5') {
        return std::nullopt;
    }
    size_t pos = 2;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxValue = 0;
    // The header fields are width, height and maxval in that order, and exactly one white-space
    // byte must follow maxval before the pixels.
    if (!readPgmNumber(bytes, pos, width) || !readPgmNumber(bytes, pos, height) ||
        !readPgmNumber(bytes, pos, maxValue) || width <= 0 || height <= 0 || maxValue <= 0 ||
        maxValue > 255 || pos >= bytes.size() || !std::isspace(bytes[pos])) {
        return std::nullopt;
    }
    ++pos; // the single white-space character before the pixels
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Subtracting from the size, which pos does not exceed here, avoids overflow in pos + count;
    // extra bytes after the pixels are ignored.
    if (bytes.size() - pos < count) {
        return std::nullopt;
    }
    GreyImage image{width, height, std::vector<uint8_t>(count)};
    for (size_t i = 0; i < count; ++i) {
        // Samples above maxval are clamped, then scaled to 0..255: with maxval 15, a byte of 7
        // becomes 7 * 255 / 15 = 119 and 15 becomes 255.
        const int32_t value = std::min<int32_t>(bytes[pos + i], maxValue);
        image.pixels[i] = static_cast<uint8_t>(value * 255 / maxValue);
    }
    return image;
}

std::optional<GreyImage> decodeBmp8(std::span<const uint8_t> bytes) {
    constexpr size_t kFileHeader = 14;
    constexpr size_t kInfoHeader = 40;
    // The 54-byte minimum covers every fixed header field read below; the last of them ends at
    // byte 50.
    if (bytes.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M') {
        return std::nullopt;
    }
    const uint32_t infoSize = readU32(bytes, 14);
    const auto width = static_cast<int32_t>(readU32(bytes, 18));
    const auto storedHeight = static_cast<int32_t>(readU32(bytes, 22));
    const uint16_t bitsPerPixel = readU16(bytes, 28);
    const uint32_t compression = readU32(bytes, 30);
    const uint32_t coloursUsed = readU32(bytes, 46);
    const uint32_t pixelOffset = readU32(bytes, 10);
    // infoSize may be larger than 40, and the palette starts wherever it ends. A negative height
    // marks rows stored top to bottom.
    if (infoSize < kInfoHeader || infoSize > bytes.size() - kFileHeader || bitsPerPixel != 8 ||
        compression != 0 || width <= 0 || width > kMaxImageSide || storedHeight == 0 ||
        storedHeight < -kMaxImageSide || storedHeight > kMaxImageSide || coloursUsed > 256) {
        return std::nullopt;
    }
    const bool topDown = storedHeight < 0;
    const int32_t height = topDown ? -storedHeight : storedHeight;

    // Palette entries are blue, green, red, reserved; indices beyond the
    // palette keep their own value as grey.
    std::array<uint8_t, 256> grey{};
    for (size_t i = 0; i < grey.size(); ++i) {
        grey[i] = static_cast<uint8_t>(i);
    }
    const size_t paletteStart = kFileHeader + infoSize;
    // A colours-used count of 0 means a full 256-entry palette; entries that would run past the
    // data keep their identity grey.
    const size_t paletteEntries = coloursUsed == 0 ? 256 : coloursUsed;
    for (size_t i = 0; i < paletteEntries && paletteStart + 4 * i + 3 <= bytes.size(); ++i) {
        const size_t at = paletteStart + 4 * i;
        // Grey is the plain average of blue, green and red: (30 + 60 + 90) / 3 = 60.
        grey[i] = static_cast<uint8_t>((bytes[at] + bytes[at + 1] + bytes[at + 2]) / 3);
    }

    // Stored rows are padded to a multiple of four bytes: a width of 250 gives a stride of 252.
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    // Dividing the remaining bytes by the stride checks there is room for height rows without a
    // multiplication that could overflow.
    if (pixelOffset < paletteStart || pixelOffset > bytes.size() ||
        (bytes.size() - pixelOffset) / stride < static_cast<size_t>(height)) {
        return std::nullopt;
    }
    GreyImage image{width, height,
                    std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    for (int32_t row = 0; row < height; ++row) {
        // Bottom-up files store the last image row first, so stored row 0 goes to row height - 1.
        const int32_t targetRow = topDown ? row : height - 1 - row;
        const uint8_t *stored = bytes.data() + pixelOffset + static_cast<size_t>(row) * stride;
        uint8_t *out = image.pixels.data() + static_cast<size_t>(targetRow) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            out[x] = grey[stored[x]];
        }
    }
    return image;
}

std::optional<GreyImage> readGreyImageFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure, which size <= 0 catches as well as the stream state.
    if (!file || size <= 0 || size > kMaxFileBytes) {
        return std::nullopt;
    }
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char *>(bytes.data()), size)) {
        return std::nullopt;
    }
    // Any file starting with 'P' goes to the PGM decoder, which rejects everything except P5; all
    // other files are tried as BMP.
    if (bytes.size() >= 2 && bytes[0] == 'P') {
        return decodePgm(bytes);
    }
    return decodeBmp8(bytes);
}

} // namespace scanner_sdk
