/*
 * Turns card scans into the grey fingerprint window. readBmp24 decodes an uncompressed 24-bit BMP
 * into a packed red, green, blue raster with the top row first and no row padding.
 * convert24BmpToRaw copies that raster to a caller buffer only when the read succeeds.
 * cutCardWindow reads such a packed raster and cuts a 260 x 294 window at the origin of one of
 * four layouts, averaging each pixel to one grey byte.
 */
#include "card_images.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace kestrom {

namespace {

// Indexed by layout minus one, and each entry is {column, row} of the window's top-left pixel.
// Layout 1, at column 700 and row 710, needs a raster at least 960 wide and 1004 high.
constexpr std::array<WindowOrigin, 4> kLayoutOrigins{{
    {700, 710},
    {66, 922},
    {700, 68},
    {66, 280},
}};

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;
// Far beyond any card scan; keeps every size computation small and exact.
constexpr int64_t kMaxBmpSide = 32768;

uint16_t readU16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t readS32(const uint8_t *p) {
    return static_cast<int32_t>(readU32(p));
}

} // namespace

// Layouts are counted from 1, so 0, negatives and anything above 4 all give nothing.
std::optional<WindowOrigin> cardWindowOrigin(int32_t layout) {
    if (layout < 1 || layout > static_cast<int32_t>(kLayoutOrigins.size())) {
        return std::nullopt;
    }
    return kLayoutOrigins[static_cast<size_t>(layout - 1)];
}

void cutCardWindow(const uint8_t *raster, uint8_t *target, int32_t width, int32_t height,
                   int32_t layout) {
    if (raster == nullptr || target == nullptr) {
        return;
    }
    const auto origin = cardWindowOrigin(layout);
    const size_t windowBytes = static_cast<size_t>(kCardWindowWidth) * kCardWindowHeight;
    // The comparison is done in 64 bits so that origin plus window size cannot overflow, and a
    // zero or negative width fails here too. An unknown layout or a window that does not lie fully
    // inside still writes to target: it becomes all white.
    if (!origin || static_cast<int64_t>(width) < origin->column + kCardWindowWidth ||
        static_cast<int64_t>(height) < origin->row + kCardWindowHeight) {
        std::memset(target, kWhite, windowBytes);
        return;
    }
    // The raster is packed with three bytes per pixel and no row padding, so window row r starts
    // at (row + r) * width * 3 + column * 3.
    const auto rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t i = 0; i < kCardWindowHeight; ++i) {
        const uint8_t *source = raster + static_cast<size_t>(origin->row + i) * rowBytes +
                                static_cast<size_t>(origin->column) * 3;
        uint8_t *out = target + static_cast<size_t>(i) * kCardWindowWidth;
        for (int32_t j = 0; j < kCardWindowWidth; ++j) {
            const uint8_t *pixel = source + static_cast<size_t>(j) * 3;
            // The sum is an int of at most 765, so it cannot wrap. For example 10, 20 and 31 give
            // 61 / 3 = 20.
            out[j] = static_cast<uint8_t>((pixel[0] + pixel[1] + pixel[2]) / 3);
        }
    }
}

ColourRaster readBmp24(const std::string &fileName, BmpError &error) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        error = BmpError::CannotOpen;
        return {};
    }
    std::array<uint8_t, kHeaderBytes> header{};
    if (!file.read(reinterpret_cast<char *>(header.data()), header.size())) {
        error = BmpError::TruncatedHeader;
        return {};
    }
    const uint8_t *info = header.data() + kFileHeaderBytes;
    // The information header fields are read at these offsets: size 0, width 4, height 8, bits per
    // pixel 14 and compression 16.
    if (header[0] != 'B' || header[1] != 'M' || readU32(info) < kInfoHeaderBytes) {
        error = BmpError::NotBmp;
        return {};
    }
    if (readU16(info + 14) != 24) {
        error = BmpError::NotTrueColour;
        return {};
    }
    if (readU32(info + 16) != 0) {
        error = BmpError::Compressed;
        return {};
    }
    const int64_t width = readS32(info + 4);
    const int64_t storedHeight = readS32(info + 8);
    // A negative height marks top-down rows. Because it is widened to 64 bits first, negating
    // INT32_MIN gives 2^31, which then fails the size limit.
    const bool topDown = storedHeight < 0;
    const int64_t height = topDown ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0 || width > kMaxBmpSide || height > kMaxBmpSide) {
        error = BmpError::BadSize;
        return {};
    }
    // Pixel data starts where the file header says; headers longer than the
    // basic 40 bytes put it further back.
    const uint32_t pixelOffset = readU32(header.data() + 10);
    if (pixelOffset < kFileHeaderBytes + readU32(info)) {
        error = BmpError::BadPixelOffset;
        return {};
    }

    // Each stored row is padded to a multiple of 4 bytes. Width 2 gives (48 + 31) / 8 = 9, rounded
    // down to 8.
    const int64_t stride = ((24 * width + 31) / 8) & ~int64_t{3};
    const auto dataBytes = static_cast<size_t>(stride * height);
    // Check the length before allocating: the header's size may be a lie.
    file.seekg(0, std::ios::end);
    const std::streamoff fileBytes = file.tellg();
    // The sum is taken in 64 bits, so an offset near 2^32 cannot wrap past the check.
    if (!file || fileBytes < 0 ||
        static_cast<uint64_t>(fileBytes) < uint64_t{pixelOffset} + dataBytes) {
        error = BmpError::TruncatedPixels;
        return {};
    }
    std::vector<uint8_t> data(dataBytes);
    file.seekg(pixelOffset);
    if (!file || !file.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(dataBytes))) {
        error = BmpError::TruncatedPixels;
        return {};
    }

    ColourRaster raster;
    raster.width = static_cast<int32_t>(width);
    raster.height = static_cast<int32_t>(height);
    raster.pixels.resize(static_cast<size_t>(width * height * 3));
    // Stored row i goes to output row height - 1 - i unless the rows are top-down. Within each
    // pixel, blue, green, red becomes red, green, blue, and the padding bytes are dropped.
    for (int64_t i = 0; i < height; ++i) {
        const int64_t targetRow = topDown ? i : height - 1 - i;
        const uint8_t *stored = data.data() + i * stride;
        uint8_t *out = raster.pixels.data() + targetRow * width * 3;
        for (int64_t x = 0; x < width; ++x) {
            out[x * 3 + 0] = stored[x * 3 + 2];
            out[x * 3 + 1] = stored[x * 3 + 1];
            out[x * 3 + 2] = stored[x * 3 + 0];
        }
    }
    error = BmpError::None;
    return raster;
}

BmpError convert24BmpToRaw(const char *fileName, uint8_t *target) {
    if (fileName == nullptr || target == nullptr) {
        return BmpError::CannotOpen;
    }
    BmpError error = BmpError::None;
    const ColourRaster raster = readBmp24(fileName, error);
    if (error == BmpError::None) {
        // Target is written only after a complete read, so it keeps its bytes on any error. It
        // must hold 3 x width x height bytes.
        std::copy(raster.pixels.begin(), raster.pixels.end(), target);
    }
    return error;
}

} // namespace kestrom
