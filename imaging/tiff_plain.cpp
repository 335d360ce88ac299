// Plain TIFF files read without libtiff: one uncompressed 8-bit grey image
// in strips, as fingerprint sets and scanners write them. Anything else, and
// any file whose strips do not hold the whole image, is left to libtiff.
#include <cstring>
#include <optional>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio::detail {
namespace {

class TiffBytes {
public:
    TiffBytes(std::span<const uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    bool has(uint64_t offset, uint64_t count) const { return offset <= bytes_.size() && count <= bytes_.size() - offset; }
    uint32_t u16(uint64_t at) const {
        const uint32_t a = bytes_[at], b = bytes_[at + 1];
        return big_ ? (a << 8) | b : a | (b << 8);
    }
    uint32_t u32(uint64_t at) const {
        return big_ ? (u16(at) << 16) | u16(at + 2) : u16(at) | (u16(at + 2) << 16);
    }

private:
    std::span<const uint8_t> bytes_;
    bool big_;
};

struct Field {
    uint32_t type = 0;
    uint32_t count = 0;
    uint64_t valueAt = 0;  // where the values start
};

constexpr uint32_t kShort = 3, kLong = 4;

// Value i of a SHORT or LONG field; nothing for any other type or out of the file.
std::optional<uint32_t> valueOf(const TiffBytes& t, const Field& f, uint32_t i) {
    const uint32_t size = f.type == kShort ? 2 : f.type == kLong ? 4 : 0;
    if (size == 0 || i >= f.count || !t.has(f.valueAt + uint64_t{i} * size, size)) return std::nullopt;
    return size == 2 ? t.u16(f.valueAt + uint64_t{i} * size) : t.u32(f.valueAt + uint64_t{i} * size);
}

}  // namespace

std::optional<Decoded> decodePlainTiff(std::span<const uint8_t> bytes, std::string_view name,
                                       const ReadLimits& limits) {
    if (bytes.size() < 8) return std::nullopt;
    const TiffBytes t(bytes, bytes[0] == 'M');
    const uint64_t ifd = t.u32(4);
    if (!t.has(ifd, 2)) return std::nullopt;
    const uint32_t entries = t.u16(ifd);
    if (!t.has(ifd + 2, uint64_t{entries} * 12)) return std::nullopt;

    std::optional<Field> fields[5];  // width, height, strip offsets, rows per strip, strip byte counts
    uint32_t bitsPerSample = 1, compression = 1, photometric = 99, samples = 1, planar = 1, orientation = 1;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint64_t at = ifd + 2 + uint64_t{e} * 12;
        Field f{t.u16(at + 2), t.u32(at + 4), at + 8};
        const uint32_t size = f.type == kShort ? 2 : f.type == kLong ? 4 : 0;
        if (size != 0 && uint64_t{f.count} * size > 4) f.valueAt = t.u32(at + 8);
        const uint32_t tag = t.u16(at);
        const auto single = [&]() -> uint32_t { return f.count == 1 ? valueOf(t, f, 0).value_or(0xFFFFFFFF) : 0xFFFFFFFF; };
        switch (tag) {
            case 256: fields[0] = f; break;
            case 257: fields[1] = f; break;
            case 258: bitsPerSample = single(); break;
            case 259: compression = single(); break;
            case 262: photometric = single(); break;
            case 273: fields[2] = f; break;
            case 274: orientation = single(); break;
            case 277: samples = single(); break;
            case 278: fields[3] = f; break;
            case 279: fields[4] = f; break;
            case 284: planar = single(); break;
            case 320: case 338: case 530: return std::nullopt;  // colour map, extra samples, subsampling
            default: break;
        }
    }
    if (bitsPerSample != 8 || compression != 1 || photometric > 1 || samples != 1 || planar != 1 ||
        orientation != 1 || !fields[0] || !fields[1] || !fields[2] || !fields[4])
        return std::nullopt;
    if (fields[0]->count != 1 || fields[1]->count != 1) return std::nullopt;
    const auto width = valueOf(t, *fields[0], 0), height = valueOf(t, *fields[1], 0);
    if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
    checkImageSize(*width, *height, name, limits);
    uint32_t rowsPerStrip = *height;
    if (fields[3]) {
        const auto rows = fields[3]->count == 1 ? valueOf(t, *fields[3], 0) : std::nullopt;
        if (!rows || *rows == 0) return std::nullopt;
        rowsPerStrip = std::min(*rows, *height);
    }
    const uint32_t strips = (*height + rowsPerStrip - 1) / rowsPerStrip;
    if (fields[2]->count != strips || fields[4]->count != strips) return std::nullopt;

    // The file must have a byte for every pixel, and every strip must lie in
    // it, before the raster is allocated.
    checkDataFits("TIFF pixel data", uint64_t{*width} * *height, bytes.size(), *width, *height, name);
    const auto stripRows = [&](uint32_t s) { return std::min(rowsPerStrip, *height - s * rowsPerStrip); };
    for (uint32_t s = 0; s < strips; ++s) {
        const auto offset = valueOf(t, *fields[2], s), count = valueOf(t, *fields[4], s);
        const uint64_t need = uint64_t{stripRows(s)} * *width;
        if (!offset || !count || *count < need || !t.has(*offset, need)) return std::nullopt;
    }

    Decoded out{static_cast<int32_t>(*width), static_cast<int32_t>(*height), 1, {}};
    out.pixels.resize(static_cast<std::size_t>(*width) * *height);
    const bool inverted = photometric == 0;  // white is zero
    for (uint32_t s = 0; s < strips; ++s) {
        const auto offset = valueOf(t, *fields[2], s);
        const uint64_t need = uint64_t{stripRows(s)} * *width;
        uint8_t* dst = out.pixels.data() + uint64_t{s} * rowsPerStrip * *width;
        const uint8_t* src = bytes.data() + *offset;
        if (inverted)
            for (uint64_t i = 0; i < need; ++i) dst[i] = static_cast<uint8_t>(255 - src[i]);
        else
            std::memcpy(dst, src, need);
    }
    return out;
}

}  // namespace fcc::imageio::detail
