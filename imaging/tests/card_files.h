// Test encoders: one colour raster written as card scan files of every
// format and sample layout the card reader takes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "imaging/card_scan.h"
#include "imaging/image.h"

namespace fcc::cardfiles {

using imageio::ColourImage;
using Bytes = std::vector<uint8_t>;

// (r, g, b) -> (m, m, m) with m = (r + g + b) / 3: the same card window.
inline ColourImage greyed(const ColourImage& card) {
    ColourImage out = card;
    for (std::size_t i = 0; i < out.rgb.size(); i += 3)
        out.rgb[i] = out.rgb[i + 1] = out.rgb[i + 2] = imageio::greyOf(card.rgb[i], card.rgb[i + 1], card.rgb[i + 2]);
    return out;
}

inline std::vector<uint8_t> greyPlane(const ColourImage& card) {
    std::vector<uint8_t> grey(card.rgb.size() / 3);
    // Takes only the red byte of each pixel, so it gives the grey level of a greyed card, whose
    // three bytes are equal.
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = card.rgb[3 * i];
    return grey;
}

inline void put32(Bytes& b, std::size_t at, uint32_t v) {
    // Little-endian, into bytes that already exist: 0x12345678 at offset 2 puts 78 56 34 12 at
    // offsets 2 to 5.
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

enum class BmpKind { TopDown24, Grey8, Rgb32, Masks32, Rgb16 };

// bpp and headers as office programs write them; Masks32 uses a 124-byte
// information header with the masks in it, blue-green-red swapped order.
inline Bytes bmpFile(const ColourImage& card, BmpKind kind) {
    const uint32_t bpp = kind == BmpKind::Grey8 ? 8 : kind == BmpKind::TopDown24 ? 24 : kind == BmpKind::Rgb16 ? 16 : 32;
    const uint32_t infoSize = kind == BmpKind::Masks32 ? 124 : 40;
    const uint32_t palette = kind == BmpKind::Grey8 ? 1024 : 0;
    // Pixel data follows the 14-byte file header, the information header and, for Grey8, 256
    // four-byte palette entries: 14 + 40 + 1024 = 1078.
    const uint32_t offset = 14 + infoSize + palette;
    // Rows are padded to a multiple of four bytes: width 5 at 24 bits gives (120 + 31) / 32 × 4 =
    // 16 bytes, one of them padding.
    const uint32_t stride = (bpp * static_cast<uint32_t>(card.width) + 31) / 32 * 4;
    Bytes b(offset + stride * static_cast<uint32_t>(card.height), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, offset);
    put32(b, 14, infoSize);
    put32(b, 18, static_cast<uint32_t>(card.width));
    // A negative height marks rows stored top to bottom; every other kind is stored bottom-up, as
    // stored in the loop below shows.
    put32(b, 22, kind == BmpKind::TopDown24 ? static_cast<uint32_t>(-card.height) : static_cast<uint32_t>(card.height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    if (kind == BmpKind::Masks32) {
        // Compression 3 takes the pixel layout from the masks at offsets 54, 58 and 62, just past
        // the first 40 bytes of the 124-byte header.
        put32(b, 30, 3);
        // Each mask picks one byte of the little-endian pixel word: red byte 1, green byte 2, blue
        // byte 3, with byte 0 a filler, as the Masks32 case writes.
        put32(b, 54, 0x0000FF00);  // red
        put32(b, 58, 0x00FF0000);  // green
        put32(b, 62, 0xFF000000);  // blue
    }
    // Palette entry i has blue, green and red all equal to i and a zero fourth byte, so each index
    // is its own grey level.
    for (uint32_t i = 0; i < palette / 4; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = static_cast<uint8_t>(i);
    for (int32_t y = 0; y < card.height; ++y) {
        const int32_t stored = kind == BmpKind::TopDown24 ? y : card.height - 1 - y;
        uint8_t* row = b.data() + offset + static_cast<std::size_t>(stored) * stride;
        for (int32_t x = 0; x < card.width; ++x) {
            const uint8_t* p = card.rgb.data() + (static_cast<std::size_t>(y) * card.width + x) * 3;
            switch (kind) {
                case BmpKind::Grey8: row[x] = p[0]; break;
                case BmpKind::TopDown24: row[3 * x] = p[2], row[3 * x + 1] = p[1], row[3 * x + 2] = p[0]; break;
                case BmpKind::Rgb32: row[4 * x] = p[2], row[4 * x + 1] = p[1], row[4 * x + 2] = p[0], row[4 * x + 3] = 0x5A; break;
                case BmpKind::Masks32: row[4 * x] = 0x5A, row[4 * x + 1] = p[0], row[4 * x + 2] = p[1], row[4 * x + 3] = p[2]; break;
                case BmpKind::Rgb16: {
                    // Five bits each, red in bits 10 to 14, green 5 to 9, blue 0 to 4, low byte
                    // first: (255, 128, 0) gives 0x7C00 | 0x200 = 0x7E00, bytes 00 7E.
                    const uint32_t v = (static_cast<uint32_t>(p[0] >> 3) << 10) | (static_cast<uint32_t>(p[1] >> 3) << 5) | (p[2] >> 3);
                    row[2 * x] = static_cast<uint8_t>(v), row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                    break;
                }
            }
        }
    }
    return b;
}

enum class PngKind { Rgb, RgbOpaqueAlpha, Grey, Grey16, Palette };

inline Bytes pngFile(const ColourImage& card, PngKind kind) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(card.width);
    image.height = static_cast<png_uint_32>(card.height);
    std::vector<uint8_t> pixels;
    std::vector<uint16_t> wide;
    std::vector<uint8_t> colourMap;
    const void* buffer = nullptr;
    const std::size_t count = card.rgb.size() / 3;
    switch (kind) {
        case PngKind::Rgb:
            image.format = PNG_FORMAT_RGB;
            buffer = card.rgb.data();
            break;
        case PngKind::RgbOpaqueAlpha:
            image.format = PNG_FORMAT_RGBA;
            // Alpha is 255 everywhere, so the file carries an alpha channel that changes no pixel.
            for (std::size_t i = 0; i < count; ++i) pixels.insert(pixels.end(), {card.rgb[3 * i], card.rgb[3 * i + 1], card.rgb[3 * i + 2], 255});
            buffer = pixels.data();
            break;
        case PngKind::Grey:
            image.format = PNG_FORMAT_GRAY;
            pixels = greyPlane(card);
            buffer = pixels.data();
            break;
        case PngKind::Grey16:
            image.format = PNG_FORMAT_LINEAR_Y;
            // × 257 spreads 0..255 over the full 16-bit range, 255 becoming 65535; the simplified
            // interface takes 16-bit samples as linear.
            for (uint8_t g : greyPlane(card)) wide.push_back(static_cast<uint16_t>(g * 257));
            buffer = wide.data();
            break;
        case PngKind::Palette:  // a grey card through a 256-entry colour map
            image.format = PNG_FORMAT_RGB_COLORMAP;
            image.colormap_entries = 256;
            // Entry i is (i, i, i), so each grey byte indexes its own colour.
            for (int i = 0; i < 256; ++i) colourMap.insert(colourMap.end(), 3, static_cast<uint8_t>(i));
            pixels = greyPlane(card);
            buffer = pixels.data();
            break;
    }
    png_alloc_size_t size = 0;
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    // A null buffer only asks for the size needed, so the image is compressed twice: once to
    // measure and once into out.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, buffer, 0, map)) throw std::runtime_error(image.message);
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, buffer, 0, map)) throw std::runtime_error(image.message);
    out.resize(size);
    return out;
}

enum class TiffKind { Rgb, Grey16 };

inline Bytes tiffFile(const ColourImage& card, TiffKind kind, const std::filesystem::path& scratch) {
    // libtiff writes to a path here, so the file is made at scratch and read back whole once
    // TIFFClose has flushed it.
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    if (!tif) throw std::runtime_error("cannot write " + scratch.string());
    const bool grey = kind == TiffKind::Grey16;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(card.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(card.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, grey ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, grey ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint16_t> row16(static_cast<std::size_t>(card.width));
    for (int32_t y = 0; y < card.height; ++y) {
        const uint8_t* src = card.rgb.data() + static_cast<std::size_t>(y) * card.width * 3;
        if (grey) {
            for (int32_t x = 0; x < card.width; ++x) row16[static_cast<std::size_t>(x)] = static_cast<uint16_t>(src[3 * x] * 257);
            TIFFWriteScanline(tif, row16.data(), static_cast<uint32_t>(y), 0);
        } else {
            // A copy, because TIFFWriteScanline takes a writable buffer.
            std::vector<uint8_t> row(src, src + card.width * 3);
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
    }
    TIFFClose(tif);
    return imageio::readFileBytes(scratch);
}

inline Bytes jpegFile(const ColourImage& card, int quality, bool progressive = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // libjpeg's standard error manager: an error ends the process rather than returning here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates buffer and sets size as it writes; the bytes are copied out and the
    // buffer released with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(card.width);
    info.image_height = static_cast<JDIMENSION>(card.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Defaults depend on in_color_space and input_components, so those are set first; quality and
    // progression then adjust the defaults.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(card.rgb.data()) + static_cast<std::size_t>(info.next_scanline) * card.width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace fcc::cardfiles
