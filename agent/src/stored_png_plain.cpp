// The stored PNG written by the agent itself, for builds without the image
// codecs: the signature, IHDR (8-bit grey), one IDAT holding a zlib stream of stored
// deflate blocks (each row behind filter byte 0), IEND.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "stored_png.h"

namespace fcc::agent {
namespace {

// A stored block's length field is 16 bits, so no block holds more than 65535 bytes.
constexpr std::size_t kMaxStoredBlock = 65535;

// Builds the byte-at-a-time table for the CRC-32 that PNG computes over each chunk.
std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

uint32_t crc32(const uint8_t* data, std::size_t size) {
    static const std::array<uint32_t, 256> table = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC covers the chunk type and data but not the length before them. IEND, with no data, gets
// the CRC of its four type letters alone.
void putChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
    putBig32(out, static_cast<uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<uint8_t> writeStoredPng(const imageio::GreyImage& image) {
    const auto width = static_cast<std::size_t>(image.width), height = static_cast<std::size_t>(image.height);
    // Throws for a non-positive size, a pixel count other than width × height, or a width of 2^24
    // or more.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != width * height || width >= (1u << 24))
        throw std::invalid_argument("cannot encode PNG: the raster does not match its size");

    // The rows with their filter bytes, as zlib would deflate them.
    std::vector<uint8_t> raw;
    raw.reserve((width + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(y * width),
                   image.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
    }
    uint32_t a = 1, b = 0;  // Adler-32
    for (const uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }

    // 0x78 0x01 is a zlib header for deflate. Read as one number, 0x7801 = 30721 = 31 × 991, the
    // multiple of 31 that zlib checks.
    std::vector<uint8_t> zlib{0x78, 0x01};
    zlib.reserve(raw.size() + raw.size() / kMaxStoredBlock * 5 + 16);
    std::size_t at = 0;
    // The rows are cut into blocks of at most 65535 bytes. A 248 × 292 scan gives 249 × 292 =
    // 72708 bytes: one full block, then a final block of 7173.
    do {
        const std::size_t length = std::min(kMaxStoredBlock, raw.size() - at);
        const bool last = at + length == raw.size();
        // Each block header is the final-block bit with type 00 (stored), then the length and its
        // one's complement, both little-endian. A length of 7173 gives the bytes 05 1C FA E3.
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<uint8_t>(length));
        zlib.push_back(static_cast<uint8_t>(length >> 8));
        zlib.push_back(static_cast<uint8_t>(~length));
        zlib.push_back(static_cast<uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    // The Adler-32 closes the stream big-endian, with b in the high half.
    putBig32(zlib, (b << 16) | a);

    std::vector<uint8_t> header;
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no filter set, no interlace

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(zlib.size() + 64);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}

}  // namespace fcc::agent
