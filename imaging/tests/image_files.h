// Hand-made image files for the reader tests: a PNG of any layout (bit
// depth, colour type, interlacing, extra chunks) and headers of every format
// that claim a size their few bytes do not hold.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fcc::imagefiles {

using Bytes = std::vector<uint8_t>;

inline void appendBig32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
inline void appendLittle16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void appendLittle32(Bytes& b, uint32_t v) {
    appendLittle16(b, v & 0xFFFF);
    appendLittle16(b, v >> 16);
}
inline void appendText(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// One PNG chunk with its length and CRC.
inline void appendChunk(Bytes& png, std::string_view type, const Bytes& data) {
    appendBig32(png, static_cast<uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    appendBig32(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

inline Bytes zlibCompressed(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(size);
    return out;
}

inline Bytes pngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType, uint8_t interlace) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    appendBig32(ihdr, width);
    appendBig32(ihdr, height);
    ihdr.insert(ihdr.end(), {bitDepth, colourType, 0, 0, interlace});
    appendChunk(png, "IHDR", ihdr);
    return png;
}

// A PNG file: rows holds each row's packed samples as the file stores them
// (without the filter byte); an interlaced file is written pass by pass.
// extra: chunks (type, data) placed before the image data.
struct PngLayout {
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    uint8_t colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
};

inline uint32_t pngChannels(uint8_t colourType) {
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Sample s (0 .. 2^depth - 1) of pixel (x, y, channel c): any fixed pattern.
inline uint32_t patternSample(uint32_t x, uint32_t y, uint32_t c, uint32_t depth, uint32_t paletteSize) {
    const uint32_t v = (x * 37u + y * 101u + c * 53u + ((x ^ y) * 7u)) * 2654435761u >> 7;
    if (paletteSize) return v % paletteSize;
    return v & ((1u << depth) - 1);
}

inline Bytes pngFile(const PngLayout& layout, const std::vector<std::pair<std::string, Bytes>>& extra = {},
                     uint32_t paletteSize = 0) {
    const uint32_t channels = pngChannels(layout.colourType);
    const auto packRow = [&](Bytes& raw, uint32_t y, uint32_t xStart, uint32_t xStep) {
        raw.push_back(0);  // filter: none
        uint32_t acc = 0, held = 0;
        for (uint32_t x = xStart; x < layout.width; x += xStep)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t s = patternSample(x, y, c, layout.bitDepth, paletteSize);
                if (layout.bitDepth == 16) {
                    raw.push_back(static_cast<uint8_t>(s >> 8));
                    raw.push_back(static_cast<uint8_t>(s));
                } else {
                    acc = (acc << layout.bitDepth) | s;
                    held += layout.bitDepth;
                    if (held == 8) raw.push_back(static_cast<uint8_t>(acc)), acc = 0, held = 0;
                }
            }
        if (held > 0) raw.push_back(static_cast<uint8_t>(acc << (8 - held)));
    };
    Bytes raw;
    if (!layout.interlaced) {
        for (uint32_t y = 0; y < layout.height; ++y) packRow(raw, y, 0, 1);
    } else {
        constexpr std::array<uint32_t, 7> xs{0, 4, 0, 2, 0, 1, 0}, xd{8, 8, 4, 4, 2, 2, 1};
        constexpr std::array<uint32_t, 7> ys{0, 0, 4, 0, 2, 0, 1}, yd{8, 8, 8, 4, 4, 2, 2};
        for (std::size_t pass = 0; pass < 7; ++pass) {
            if (xs[pass] >= layout.width || ys[pass] >= layout.height) continue;
            for (uint32_t y = ys[pass]; y < layout.height; y += yd[pass]) packRow(raw, y, xs[pass], xd[pass]);
        }
    }
    Bytes png = pngHeader(layout.width, layout.height, layout.bitDepth, layout.colourType, layout.interlaced ? 1 : 0);
    for (const auto& [type, data] : extra) appendChunk(png, type, data);
    appendChunk(png, "IDAT", zlibCompressed(raw));
    appendChunk(png, "IEND", {});
    return png;
}

// A PNG whose header claims width x height; its image data is a short run of
// zeros, as the first bytes of a decompression bomb.
inline Bytes pngBomb(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    Bytes png = pngHeader(width, height, bitDepth, colourType, 0);
    appendChunk(png, "IDAT", zlibCompressed(Bytes(64 * 1024, 0)));
    appendChunk(png, "IEND", {});
    return png;
}

// A binary PGM whose header claims width x height, followed by dataBytes bytes.
inline Bytes pgmBomb(uint32_t width, uint32_t height, std::size_t dataBytes) {
    Bytes pgm;
    appendText(pgm, "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n");
    pgm.resize(pgm.size() + dataBytes, 128);
    return pgm;
}

// A 24-bit BMP header claiming width x height, followed by dataBytes bytes.
inline Bytes bmpBomb(uint32_t width, uint32_t height, std::size_t dataBytes) {
    Bytes b = {'B', 'M'};
    appendLittle32(b, static_cast<uint32_t>(54 + dataBytes));
    appendLittle32(b, 0);
    appendLittle32(b, 54);
    appendLittle32(b, 40);
    appendLittle32(b, width);
    appendLittle32(b, height);
    appendLittle16(b, 1);
    appendLittle16(b, 24);
    for (int i = 0; i < 6; ++i) appendLittle32(b, 0);
    b.resize(b.size() + dataBytes, 0x40);
    return b;
}

// A little-endian TIFF of one 8-bit grey strip: its header says width x
// height with the given compression (1 none, 5 LZW, 8 deflate), the strip
// holds data.
inline Bytes tiffGrey(uint32_t width, uint32_t height, uint16_t compression, const Bytes& data) {
    Bytes t = {'I', 'I', 42, 0};
    appendLittle32(t, 8);
    const uint32_t entries = 9;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    appendLittle16(t, entries);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        appendLittle16(t, tag);
        appendLittle16(t, type);
        appendLittle32(t, 1);
        appendLittle32(t, value);
    };
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, compression);
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 4, height);
    entry(279, 4, static_cast<uint32_t>(data.size()));
    appendLittle32(t, 0);
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// The start of a baseline JPEG whose frame header claims width x height
// (three components), cut after the frame header.
inline Bytes jpegBomb(uint16_t width, uint16_t height) {
    Bytes j = {0xFF, 0xD8};
    // A quantisation table of ones.
    j.insert(j.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    j.insert(j.end(), 64, 1);
    j.insert(j.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                       static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 0x03, 0x01, 0x11, 0x00, 0x02,
                       0x11, 0x00, 0x03, 0x11, 0x00});
    // A Huffman table of one code for DC and AC, and the scan header.
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00});
    j.insert(j.end(), 256, 0x00);
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

}  // namespace fcc::imagefiles
