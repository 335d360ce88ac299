// Test helper: raw samples as the Windows Biometric Framework hands them out
// (a record with a header block and an ANSI 381 finger image), for the
// sample reader's tests and the stand-in winbio.dll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "winbio_api.h"

namespace test_support {

// pixels is read row by row, width x height bytes. It may be null only when that product is zero,
// because the copy below is skipped then.
struct WinBioSampleSpec {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t *pixels = nullptr; // width x height bytes
    uint16_t resolution = 500;       // in scaleUnits
    uint8_t scaleUnits = scanner_sdk::winbio::kAnsi381ScaleUnitsPerInch;
};

// Where the parts of a built sample lie.
inline constexpr size_t kSampleHeaderAt = sizeof(scanner_sdk::winbio::Bir);
// Each offset adds the size of the block before it, so the four blocks lie back to back with no
// gap and the pixels come last.
inline constexpr size_t kSampleDataAt = kSampleHeaderAt + sizeof(scanner_sdk::winbio::BirHeader);
inline constexpr size_t kSampleRecordAt = kSampleDataAt + sizeof(scanner_sdk::winbio::Ansi381Header);
inline constexpr size_t kSamplePixelsAt = kSampleRecordAt + sizeof(scanner_sdk::winbio::Ansi381Record);

inline std::vector<uint8_t> buildWinBioSample(const WinBioSampleSpec &spec) {
    namespace wb = scanner_sdk::winbio;
    // The product is formed in size_t so that two int32 sides cannot overflow an int.
    const size_t pixelCount = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
    std::vector<uint8_t> bytes(kSamplePixelsAt + pixelCount);
    wb::Bir bir{};
    bir.headerBlock = {static_cast<uint32_t>(sizeof(wb::BirHeader)), static_cast<uint32_t>(kSampleHeaderAt)};
    // The header block covers only the BirHeader. The standard data block runs from kSampleDataAt
    // to the end, so it spans the ANSI header, the finger record and every pixel.
    bir.standardDataBlock = {static_cast<uint32_t>(bytes.size() - kSampleDataAt), static_cast<uint32_t>(kSampleDataAt)};
    wb::BirHeader header{};
    header.headerVersion = 0x11;
    header.patronHeaderVersion = 0x11;
    header.dataFlags = wb::kDataFlagRaw;
    header.type = wb::kTypeFingerprint;
    header.purpose = wb::kPurposeIdentify;
    header.biometricDataFormat = {wb::kAnsi381FormatOwner, wb::kAnsi381FormatType};
    wb::Ansi381Header image{};
    // Only the two fixed headers are counted here. blockLength below also counts the pixels: a 30
    // x 40 image gives sizeof(Ansi381Record) + 1200.
    image.recordLength = sizeof(wb::Ansi381Header) + sizeof(wb::Ansi381Record);
    image.formatIdentifier = 0x46495200;
    image.versionNumber = 0x30313000;
    // One resolution serves both directions, for scan and image alike, in whatever unit
    // spec.scaleUnits names.
    image.horizontalScanResolution = image.verticalScanResolution = spec.resolution;
    image.horizontalImageResolution = image.verticalImageResolution = spec.resolution;
    image.elementCount = 1;
    image.scaleUnits = spec.scaleUnits;
    image.pixelDepth = 8;
    image.imageCompressionAlg = wb::kAnsi381Uncompressed;
    wb::Ansi381Record record{};
    record.blockLength = static_cast<uint32_t>(sizeof(wb::Ansi381Record) + pixelCount);
    // The casts keep the low 16 bits only, so a side above 65535 does not come back unchanged.
    record.horizontalLineLength = static_cast<uint16_t>(spec.width);
    record.verticalLineLength = static_cast<uint16_t>(spec.height);
    record.countOfViews = record.viewNumber = 1;
    record.imageQuality = 0xFE;
    // The structs are copied byte for byte in native layout, so a reader must use the same struct
    // definitions to find the fields.
    std::memcpy(bytes.data(), &bir, sizeof bir);
    std::memcpy(bytes.data() + kSampleHeaderAt, &header, sizeof header);
    std::memcpy(bytes.data() + kSampleDataAt, &image, sizeof image);
    std::memcpy(bytes.data() + kSampleRecordAt, &record, sizeof record);
    // With no pixels the copy is skipped, so a null spec.pixels never reaches memcpy.
    if (pixelCount > 0) {
        std::memcpy(bytes.data() + kSamplePixelsAt, spec.pixels, pixelCount);
    }
    return bytes;
}

} // namespace test_support
