/*
 * Parses a raw Windows Biometric Framework sample into a grey image and its resolution.
 * readWinBioSample goes from the record header to the header block, which is checked for the ANSI
 * 381 format, then to the standard data block, the ANSI 381 general header, the first finger image
 * record and finally its pixels. Each slice is taken with Block::sub, which checks it against its
 * parent. Each structure is copied out with Block::read, so the bytes need no alignment. The first
 * failing step returns a WinBioImage whose refusal names the cause; success leaves refusal empty.
 */
#include "winbio_sample.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "winbio_api.h"

namespace scanner_sdk {

namespace {

// A part of the sample, [begin, begin + size), known to lie inside it.
struct Block {
    std::span<const uint8_t> bytes;

    // The part at offset of size bytes, if it lies inside this one.
    bool sub(uint64_t offset, uint64_t size, Block &part) const {
        // Checking offset first makes bytes.size() - offset unable to wrap. E.g. in a 100-byte
        // block, offset 90 with size 20 is refused because 20 > 10. Once both tests pass, the
        // casts below fit in size_t.
        if (offset > bytes.size() || size > bytes.size() - offset) {
            return false;
        }
        part.bytes = bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
        return true;
    }

    // A copy of the structure at the block's start, if the block holds it.
    template <typename T>
    bool read(T &value) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes.size() < sizeof(T)) {
            return false;
        }
        // memcpy copies from any byte position, so a structure at an odd offset inside the sample
        // is read without alignment faults.
        std::memcpy(&value, bytes.data(), sizeof(T));
        return true;
    }
};

WinBioImage refuse(std::string reason) {
    WinBioImage result;
    result.refusal = std::move(reason);
    return result;
}

std::string hex4(uint16_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x0000";
    for (int i = 0; i < 4; ++i) {
        // Digit i comes from bits 4i to 4i+3 and is written from the right, e.g. 0x1B gives
        // "0x001B".
        text[5 - i] = digits[(value >> (4 * i)) & 0xF];
    }
    return text;
}

} // namespace

WinBioImage readWinBioSample(std::span<const uint8_t> sample) {
    const Block whole{sample};
    winbio::Bir bir{};
    if (!whole.read(bir)) {
        return refuse("the sample is shorter than its record header (" + std::to_string(sample.size()) + " bytes)");
    }
    Block headerBlock;
    winbio::BirHeader header{};
    // The header block's offset counts from the start of the whole sample.
    if (!whole.sub(bir.headerBlock.offset, bir.headerBlock.size, headerBlock)) {
        return refuse("the record's header block lies outside the sample");
    }
    if (!headerBlock.read(header)) {
        return refuse("the record's header block is too short");
    }
    if (header.biometricDataFormat.owner != winbio::kAnsi381FormatOwner ||
        header.biometricDataFormat.type != winbio::kAnsi381FormatType) {
        return refuse("the sample is not an ANSI 381 finger image (format owner " +
                      hex4(header.biometricDataFormat.owner) + ", type " + hex4(header.biometricDataFormat.type) + ")");
    }
    Block data;
    // The data block is also taken from the whole sample, not from the header block.
    if (!whole.sub(bir.standardDataBlock.offset, bir.standardDataBlock.size, data)) {
        return refuse("the record's data block lies outside the sample");
    }
    winbio::Ansi381Header imageHeader{};
    if (!data.read(imageHeader)) {
        return refuse("the record's data block is shorter than the ANSI 381 header");
    }
    // Only the first finger image is read; any further elements are ignored.
    if (imageHeader.elementCount < 1) {
        return refuse("the ANSI 381 record holds no finger image");
    }
    if (imageHeader.pixelDepth != 8) {
        return refuse(std::to_string(imageHeader.pixelDepth) + "-bit pixels (only 8-bit grey is read)");
    }
    if (imageHeader.imageCompressionAlg != winbio::kAnsi381Uncompressed) {
        return refuse("a compressed image (algorithm " + std::to_string(imageHeader.imageCompressionAlg) + ")");
    }
    // The factor turns the resolution into pixels per mm: 500 per inch gives 500 / 25.4 ≈ 19.69,
    // and 200 per cm gives 20.
    double unitsPerMm = 0.0;
    if (imageHeader.scaleUnits == winbio::kAnsi381ScaleUnitsPerInch) {
        unitsPerMm = 1.0 / 25.4;
    } else if (imageHeader.scaleUnits == winbio::kAnsi381ScaleUnitsPerCm) {
        unitsPerMm = 1.0 / 10.0;
    } else {
        return refuse("unknown scale units " + std::to_string(imageHeader.scaleUnits));
    }
    // Zero would give 0 pixels per mm. Unequal axes are refused because only one resolution is
    // passed on.
    if (imageHeader.horizontalImageResolution == 0 ||
        imageHeader.horizontalImageResolution != imageHeader.verticalImageResolution) {
        return refuse("image resolution " + std::to_string(imageHeader.horizontalImageResolution) + " x " +
                      std::to_string(imageHeader.verticalImageResolution) + " (square pixels only)");
    }
    Block recordBlock;
    winbio::Ansi381Record record{};
    // The record starts right after the general header. data already holds at least that header,
    // so the size subtraction cannot wrap.
    if (!data.sub(sizeof(winbio::Ansi381Header), data.bytes.size() - sizeof(winbio::Ansi381Header), recordBlock) ||
        !recordBlock.read(record)) {
        return refuse("the data block is shorter than the finger image record");
    }
    // A blockLength of at least the record header's size keeps the subtraction in the pixel check
    // from wrapping. Its upper bound keeps the record inside the data block.
    if (record.blockLength < sizeof(winbio::Ansi381Record) || record.blockLength > recordBlock.bytes.size()) {
        return refuse("the finger image record's length " + std::to_string(record.blockLength) +
                      " does not fit the data block");
    }
    const uint32_t width = record.horizontalLineLength;
    const uint32_t height = record.verticalLineLength;
    if (width == 0 || height == 0) {
        return refuse("an empty image (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    }
    Block pixels;
    // The product is formed in 64 bits so two 32-bit sides cannot overflow it. E.g. 248 x 292
    // needs 72416 bytes after the record header, both in the block and within blockLength.
    if (!recordBlock.sub(sizeof(winbio::Ansi381Record), uint64_t{width} * height, pixels) ||
        uint64_t{width} * height > record.blockLength - sizeof(winbio::Ansi381Record)) {
        return refuse("the " + std::to_string(width) + " x " + std::to_string(height) +
                      " image is longer than its record");
    }
    WinBioImage result;
    result.image.width = static_cast<int32_t>(width);
    result.image.height = static_cast<int32_t>(height);
    result.image.pixels.assign(pixels.bytes.begin(), pixels.bytes.end());
    // Uses the horizontal resolution, which was checked to equal the vertical one.
    result.pixelsPerMm = imageHeader.horizontalImageResolution * unitsPerMm;
    return result;
}

} // namespace scanner_sdk
