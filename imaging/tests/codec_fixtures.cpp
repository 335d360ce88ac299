/*
 * Builds the PNG and TIFF files of the codec agreement tests byte by byte from a fixed sample
 * pattern, with stored deflate blocks, literal-only LZW and PackBits runs, and the CRC-32 and
 * Adler-32 sums these need. Decoding any of them takes no library, so the Linux and Windows builds
 * get byte-identical input. losslessFixtures lays out one file per layout, codecBombs wraps a tiny
 * valid body in headers that claim huge sizes, and jpegFixtures reads the stored JPEG files and
 * their PGM rasters from the source tree. rasterDigest reduces a decoded raster to one number,
 * which the tests compare with the kLinuxRasters rows that recordedRasters serves.
 */
#include "codec_fixtures.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "codec_rasters.h"

namespace fcc::codecfixtures {
namespace {

void big32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void little16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void little32(Bytes& b, uint32_t v) {
    little16(b, v & 0xFFFF);
    little16(b, v >> 16);
}

// Bitwise CRC-32 as PNG chunks use it. 0u - (crc & 1u) is all ones when the low bit is set and
// zero otherwise, so the polynomial is XORed in only for odd values, without a branch. The
// register starts and ends inverted.
uint32_t crc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zlib stream of stored deflate blocks.
Bytes storedZlib(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    // The do-while writes one block even for empty input: n = 0, marked final. A block holds at
    // most 65535 bytes because its length field is 16 bits, so 70,000 bytes become a non-final
    // block of 65,535 and a final one of 4,465.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // A header byte of 1 marks the last block and 0 any earlier one; the block-type bits stay
        // zero, which selects stored blocks.
        out.push_back(at + n == raw.size() ? 1 : 0);
        little16(out, static_cast<uint32_t>(n));
        little16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes: both sums stay below 65521, so they never overflow, and
    // the result is appended big-endian with b in the high half.
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    big32(out, (b << 16) | a);
    return out;
}

// The CRC covers type and data but not the length, so the typed bytes are gathered separately
// before the checksum.
void chunk(Bytes& png, std::string_view type, const Bytes& data) {
    big32(png, static_cast<uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    big32(png, crc32(typed));
}

// Sample of pixel (x, y), channel c, of `bits` bits: a fixed pattern.
uint32_t sample(uint32_t x, uint32_t y, uint32_t c, uint32_t bits) {
    // A deterministic hash of position and channel, so every platform builds identical files.
    // Masking keeps the low bits, e.g. bits = 4 leaves 0..15; bits must stay below 32 for the
    // shift.
    const uint32_t v = (x * 37u + y * 101u + c * 53u + ((x ^ y) * 7u)) * 2654435761u >> 7;
    return v & ((1u << bits) - 1);
}

struct PngLayout {
    uint32_t width, height;
    uint8_t bitDepth, colourType;
    bool interlaced = false;
    // An empty palette or transparency means the chunk is left out of the file.
    Bytes palette = {};      // PLTE
    Bytes transparency = {}; // tRNS
};

uint32_t channelsOf(uint8_t colourType) {
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Grey and alpha of the 8-bit grey + alpha file cover every pair of values.
uint32_t pngSample(const PngLayout& s, uint32_t x, uint32_t y, uint32_t c) {
    // The 256 x 256 8-bit grey + alpha file returns grey = x and alpha = y, so its 65,536 pixels
    // hold each pair once.
    if (s.colourType == 4 && s.bitDepth == 8 && s.width == 256 && s.height == 256) return c == 0 ? x : y;
    // Palette indexes wrap at the entry count, palette.size() / 3: 200 entries give indexes
    // 0..199. A colour type 3 layout therefore needs a non-empty palette.
    if (s.colourType == 3) return sample(x, y, 0, 8) % (static_cast<uint32_t>(s.palette.size()) / 3);
    return sample(x, y, c, s.bitDepth);
}

Bytes pngFile(const PngLayout& s) {
    const uint32_t channels = channelsOf(s.colourType);
    // Writes one row, or one interlace pass's share of it, after a filter byte of 0. acc and held
    // start at zero on each call, so every row begins on a byte boundary.
    const auto row = [&](Bytes& raw, uint32_t y, uint32_t x0, uint32_t dx) {
        raw.push_back(0);
        uint32_t acc = 0, held = 0;
        for (uint32_t x = x0; x < s.width; x += dx)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint32_t v = pngSample(s, x, y, c);
                if (s.bitDepth == 16) {
                    raw.push_back(static_cast<uint8_t>(v >> 8));
                    raw.push_back(static_cast<uint8_t>(v));
                    continue;
                }
                // Depths below 8 are packed into acc with the most significant bits first, and a
                // byte is flushed once 8 bits are held.
                acc = (acc << s.bitDepth) | v;
                held += s.bitDepth;
                if (held == 8) raw.push_back(static_cast<uint8_t>(acc)), acc = 0, held = 0;
            }
        // A partial last byte is left-aligned with zero bits. For grey1 at width 37 that gives 4
        // full bytes, plus 5 bits shifted up by 3, so 6 bytes with the filter byte.
        if (held > 0) raw.push_back(static_cast<uint8_t>(acc << (8 - held)));
    };
    Bytes raw;
    if (!s.interlaced) {
        for (uint32_t y = 0; y < s.height; ++y) row(raw, y, 0, 1);
    } else {
        // Start columns and column steps, then start rows and row steps, of the seven Adam7
        // passes.
        constexpr std::array<uint32_t, 7> xs{0, 4, 0, 2, 0, 1, 0}, xd{8, 8, 4, 4, 2, 2, 1};
        constexpr std::array<uint32_t, 7> ys{0, 0, 4, 0, 2, 0, 1}, yd{8, 8, 8, 4, 4, 2, 2};
        for (std::size_t p = 0; p < 7; ++p) {
            // A pass with no pixels is left out entirely, with no rows and no filter bytes.
            if (xs[p] >= s.width || ys[p] >= s.height) continue;
            for (uint32_t y = ys[p]; y < s.height; y += yd[p]) row(raw, y, xs[p], xd[p]);
        }
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    big32(header, s.width);
    big32(header, s.height);
    // Compression method 0 and filter method 0, then the interlace flag.
    header.insert(header.end(), {s.bitDepth, s.colourType, 0, 0, static_cast<uint8_t>(s.interlaced ? 1 : 0)});
    chunk(png, "IHDR", header);
    // PLTE comes before tRNS, and both come before IDAT.
    if (!s.palette.empty()) chunk(png, "PLTE", s.palette);
    if (!s.transparency.empty()) chunk(png, "tRNS", s.transparency);
    chunk(png, "IDAT", storedZlib(raw));
    chunk(png, "IEND", {});
    return png;
}

// Three bytes per entry, taken from the pattern at row 7, so 200 entries give 600 bytes.
Bytes palette(uint32_t entries) {
    Bytes p;
    for (uint32_t i = 0; i < entries; ++i)
        for (uint32_t c = 0; c < 3; ++c) p.push_back(static_cast<uint8_t>(sample(i, 7, c, 8)));
    return p;
}

// TIFF strip encoders: literal codes only, valid for every decoder.
Bytes lzw(const Bytes& raw) {
    Bytes out;
    uint32_t acc = 0, held = 0;
    // Writes 9-bit codes with the most significant bit first, flushing whole bytes and keeping the
    // leftover bits in acc.
    const auto put = [&](uint32_t code) {
        acc = (acc << 9) | code;
        held += 9;
        while (held >= 8) out.push_back(static_cast<uint8_t>(acc >> (held - 8))), held -= 8;
    };
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Each literal after a clear grows the code table by about one entry from 258 up. 200
        // literals end near 457, below the 512 that would call for 10-bit codes.
        if (i % 200 == 0) put(256);  // clear before the codes grow wider than 9 bits
        put(raw[i]);
    }
    // The end-of-information code, then the last partial byte padded with zero bits.
    put(257);
    if (held > 0) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
    return out;
}

// Literal runs only: a header byte of n - 1 copies the next n bytes, at most 128. 300 bytes become
// runs of 128, 128 and 44.
Bytes packBits(const Bytes& raw) {
    Bytes out;
    for (std::size_t at = 0; at < raw.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, raw.size() - at);
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

// A little-endian TIFF of one strip, 8 bits a sample, grey or RGB.
Bytes tiffFile(uint32_t width, uint32_t height, uint32_t samples, uint16_t compression) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < samples; ++c) raw.push_back(static_cast<uint8_t>(sample(x, y, c, 8)));
    // 5 selects LZW, 8 stored deflate, and any other value PackBits; losslessFixtures passes 32773
    // for that.
    const Bytes data = compression == 5 ? lzw(raw) : compression == 8 ? storedZlib(raw) : packBits(raw);
    const uint32_t entries = 10;
    // 8 header bytes, then an IFD of a 2-byte count, ten 12-byte entries and a 4-byte next offset.
    // That puts bitsAt at 134, where three 16-bit bits-per-sample values sit, and the strip at
    // dataAt = 140.
    const uint32_t bitsAt = 8 + 2 + entries * 12 + 4, dataAt = bitsAt + 6;
    Bytes t = {'I', 'I', 42, 0};
    little32(t, 8);
    little16(t, entries);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        little16(t, tag);
        little16(t, type);
        little32(t, count);
        // A single SHORT fills the first two bytes of the 4-byte value field and is padded with
        // zeros; anything else is written as a 32-bit value or offset.
        if (type == 3 && count == 1) little16(t, value), little16(t, 0);
        else little32(t, value);
    };
    // Tags go in ascending order, as TIFF requires: width, length, bits per sample, compression,
    // photometric interpretation, strip offsets, samples per pixel, rows per strip, strip byte
    // counts and planar configuration.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    if (samples == 1) entry(258, 3, 1, 8);
    else entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, compression);
    // 1 for grey with black as zero, 2 for RGB.
    entry(262, 3, 1, samples == 1 ? 1 : 2);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, samples);
    // Rows per strip equal to the height makes the whole image one strip.
    entry(278, 4, 1, height);
    entry(279, 4, 1, static_cast<uint32_t>(data.size()));
    entry(284, 3, 1, 1);
    // A next-IFD offset of 0 ends the directory chain. The three 8s after it are written for grey
    // files too, but only the RGB entry points to them.
    little32(t, 0);
    for (int i = 0; i < 3; ++i) little16(t, 8);
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

Bytes pngBomb(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    big32(header, width);
    big32(header, height);
    header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
    chunk(png, "IHDR", header);
    // The image data is just 16 KiB of zeros, far short of what the header claims.
    chunk(png, "IDAT", storedZlib(Bytes(16 * 1024, 0)));
    chunk(png, "IEND", {});
    return png;
}

Bytes tiffBomb(uint32_t width, uint32_t height, uint16_t compression) {
    // Starts from a valid 4 x 4 grey file and changes only its size fields, so everything except
    // the claimed size is well formed.
    Bytes t = tiffFile(4, 4, 1, compression);
    // Width and length are the first two entries' values.
    for (int i = 0; i < 4; ++i) {
        // The IFD starts at 8 with a 2-byte count, and each 12-byte entry keeps its value 8 bytes
        // in. Width therefore sits at bytes 18 to 21 and length at 30 to 33, little-endian.
        t[8 + 2 + 8 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(width >> (8 * i));
        t[8 + 2 + 12 + 8 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(height >> (8 * i));
    }
    return t;
}

Bytes jpegBomb(uint16_t width, uint16_t height) {
    Bytes j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    j.insert(j.end(), 64, 1);
    // Height, then width, written big-endian into the frame header.
    j.insert(j.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                       static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 0x03, 0x01, 0x11, 0x00, 0x02,
                       0x11, 0x00, 0x03, 0x11, 0x00});
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00});
    // The scan holds only 256 zero bytes before the end marker, far fewer than the claimed size
    // would need.
    j.insert(j.end(), 256, 0x00);
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

}  // namespace

std::vector<Fixture> losslessFixtures() {
    std::vector<Fixture> out;
    const auto png = [&](std::string name, PngLayout layout) { out.push_back({std::move(name), pngFile(layout)}); };
    // 37 x 23 is odd in both sides, so 1- and 4-bit rows end in partial bytes and the interlace
    // passes come out uneven.
    png("grey8.png", {37, 23, 8, 0});
    png("grey1.png", {37, 23, 1, 0});
    png("grey4.png", {37, 23, 4, 0});
    png("grey16.png", {37, 23, 16, 0});
    png("grey8-interlaced.png", {37, 23, 8, 0, true});
    // A grey file's tRNS holds a single 16-bit grey value, big-endian.
    png("grey8-trns.png", {37, 23, 8, 0, false, {}, {0x00, 0x41}});
    png("grey-alpha8.png", {256, 256, 8, 4});
    png("grey-alpha16.png", {37, 23, 16, 4});
    png("palette8.png", {37, 23, 8, 3, false, palette(200)});
    png("palette4.png", {37, 23, 4, 3, false, palette(16)});
    // 150 alpha values for a 200-entry palette; the entries past the tRNS data stay opaque. i * 7
    // wraps in the cast once it passes 255.
    png("palette8-trns.png", {37, 23, 8, 3, false, palette(200), [] {
                                  Bytes alpha;
                                  for (uint32_t i = 0; i < 150; ++i) alpha.push_back(static_cast<uint8_t>(i * 7));
                                  return alpha;
                              }()});
    png("rgb8.png", {37, 23, 8, 2});
    png("rgb16.png", {37, 23, 16, 2});
    png("rgba8.png", {37, 23, 8, 6});
    png("rgba16.png", {37, 23, 16, 6});
    // Each compression gives a grey and an RGB file, so six TIFFs follow the fifteen PNGs. That
    // makes 21 fixtures, one for each of the 21 rows of kLinuxRasters.
    for (const auto& [compression, label] :
         std::vector<std::pair<uint16_t, std::string>>{{5, "lzw"}, {8, "deflate"}, {32773, "packbits"}}) {
        out.push_back({"grey-" + label + ".tif", tiffFile(37, 23, 1, compression)});
        out.push_back({"rgb-" + label + ".tif", tiffFile(37, 23, 3, compression)});
    }
    return out;
}

std::vector<JpegFixture> jpegFixtures() {
    const std::filesystem::path dir = std::filesystem::path(FCC_SOURCE_DIR) / "imaging" / "tests" / "data";
    std::vector<JpegFixture> out;
    for (const char* stem : {"colour", "grey"}) {
        const auto jpeg = dir / (std::string(stem) + ".jpg");
        // A missing JPEG is skipped, which leaves the list empty when the data folder is absent.
        if (!std::filesystem::exists(jpeg)) continue;
        out.push_back({std::string(stem) + ".jpg", imageio::readFileBytes(jpeg),
                       imageio::readGreyImage(dir / (std::string(stem) + ".pgm"))});
    }
    return out;
}

std::vector<Bomb> codecBombs() {
    // Each case breaks one of two rules. Either a side exceeds 16384 pixels, or both sides fit but
    // the area exceeds 40 megapixels, e.g. 8192 x 8192 = 67,108,864. 20000 x 20 is only 400,000
    // pixels, yet it is refused for its side.
    return {
        {"deep.png", pngBomb(8192, 8192, 16, 6), "8192x8192 pixels exceeds the 40 megapixel limit"},
        {"wide.png", pngBomb(16384, 4096, 8, 0), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"long.png", pngBomb(1, 1u << 30, 8, 0), "1x1073741824 pixels: a side may have at most 16384 pixels"},
        {"lzw.tif", tiffBomb(16384, 4096, 5), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"deflate.tif", tiffBomb(10000, 10000, 8), "10000x10000 pixels exceeds the 40 megapixel limit"},
        {"packbits.tif", tiffBomb(20000, 20, 32773), "20000x20 pixels: a side may have at most 16384 pixels"},
        {"huge.jpg", jpegBomb(65000, 65000), "65000x65000 pixels: a side may have at most 16384 pixels"},
        {"claims.jpg", jpegBomb(16384, 4096), "16384x4096 pixels exceeds the 40 megapixel limit"},
    };
}

uint64_t rasterDigest(const imageio::GreyImage& image) {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    // Width and height are mixed in low byte first before the pixels, so the same pixel run in two
    // different shapes gives two different digests.
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(image.width >> shift));
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(image.height >> shift));
    for (const uint8_t p : image.pixels) mix(p);
    return h;
}

const std::vector<RecordedRaster>& recordedRasters() {
    // Built on the first call as a copy of kLinuxRasters and kept for the rest of the run.
    static const std::vector<RecordedRaster> table(std::begin(kLinuxRasters), std::end(kLinuxRasters));
    return table;
}

}  // namespace fcc::codecfixtures
