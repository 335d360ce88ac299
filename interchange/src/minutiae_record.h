// A finger minutiae record (ISO/IEC 19794-2:2005 or ANSI INCITS 378-2004)
// as its fields, and its byte layout both ways.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "records.h"

namespace brellin::records {

struct RecordMinutia {
    uint8_t type = 0;      // two bits: 0 other, 1 ridge ending, 2 bifurcation
    uint16_t x = 0;        // 14 bits, pixels from the left
    uint16_t y = 0;        // 14 bits, pixels from the top
    uint8_t angle = 0;     // ISO: 256 per turn; ANSI: 2 degrees, 0..179
    uint8_t quality = 0;   // 0..100, 0 = not reported
};

struct FingerView {
    uint8_t fingerPosition = 0;
    uint8_t viewNumber = 0;
    uint8_t impressionType = 0;
    uint8_t fingerQuality = 0;
    std::vector<RecordMinutia> minutiae;
};

struct MinutiaeRecord {
    Format format = Format::Iso2005;  // Iso2005 or Ansi2004
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t resolutionX = 0;  // pixels per centimetre
    uint16_t resolutionY = 0;
    std::vector<FingerView> views;
};

struct ParsedRecord {
    Outcome outcome;
    MinutiaeRecord record;
};

// Reads every field of a record of the given format (Iso2005 or Ansi2004),
// checking lengths, counts, version, sizes, resolutions, coordinates and
// types; extended data is skipped.
ParsedRecord parseRecord(std::span<const uint8_t> bytes, Format format);

// The record's bytes: no extended data, the ANSI length in its short form
// when it fits.
std::vector<uint8_t> writeRecord(const MinutiaeRecord& record);

}  // namespace brellin::records
