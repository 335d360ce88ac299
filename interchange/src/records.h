// Engine templates to and from the standard finger minutiae records: the
// C++ interface under brellinrecords.h, whose comment states the mapping.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brellin::records {

enum class Format : int32_t { Unknown = 0, Native = 1, Iso2005 = 2, Ansi2004 = 3 };

// The statuses of brellinrecords.h.
enum Status : int32_t {
    kOk = 0,
    kNullArgument = 1,
    kBadArgument = 2,
    kBufferTooSmall = 3,
    kNotARecord = 4,
    kUnknownVersion = 5,
    kTruncated = 6,
    kLengthMismatch = 7,
    kNoFingerView = 8,
    kNoSuchView = 9,
    kZeroImageSize = 10,
    kZeroResolution = 11,
    kImageTooLarge = 12,
    kCountBeyondBytes = 13,
    kMinutiaOutside = 14,
    kBadMinutia = 15,
    kTrailingBytes = 16,
    kBadTemplate = 17,
};

const char* statusText(int32_t status);
const char* formatName(Format format);

// A status with a message naming the problem in detail ("minutia 3 at
// (400, 12) lies outside the 388 x 374 image").
struct Outcome {
    Status status = kOk;
    std::string message;

    bool ok() const { return status == kOk; }
};

struct EncodeSettings {
    Format format = Format::Iso2005;  // Iso2005 or Ansi2004
    int32_t width = 0;                // the image the template was made from
    int32_t height = 0;
    int32_t resolutionDpi = 500;
    int32_t fingerPosition = 0;       // 0..10, 0 = unknown
};

struct EncodedRecord {
    Outcome outcome;
    std::vector<uint8_t> bytes;
};

// An engine template (header and entries at least) as a record.
EncodedRecord encodeRecord(std::span<const uint8_t> engineTemplate, const EncodeSettings& settings);

struct DecodeSettings {
    Format format = Format::Unknown;  // Unknown: told by the bytes
    int32_t viewIndex = 0;
    int32_t templateSize = 0;         // 0: the smallest form that holds the view; or 400, 600
};

struct DecodedTemplate {
    Outcome outcome;
    Format format = Format::Unknown;
    std::vector<uint8_t> bytes;  // the engine template, 400 or 600 bytes
    int32_t viewCount = 0;
    int32_t fingerPosition = 0;
    int32_t fingerQuality = 0;
    int32_t recordMinutiae = 0;   // minutiae of the chosen view
    int32_t droppedMinutiae = 0;  // removed to fit the template form
    int32_t width = 0;            // image size at 500 dpi
    int32_t height = 0;
};

DecodedTemplate decodeRecord(std::span<const uint8_t> bytes, const DecodeSettings& settings = {});

// The format by content: "FMR\0" records by their length fields, engine
// templates by their size (400 or 600) and minutiae limit; else Unknown.
Format detectFormat(std::span<const uint8_t> bytes);

}  // namespace brellin::records
