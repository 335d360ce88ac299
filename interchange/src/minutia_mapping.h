// The unit conversions between engine templates and records: resolution,
// coordinates at 500 dpi, directions and minutia types (brellinrecords.h
// states the mapping).
#pragma once

#include <cstdint>

namespace brellin::records {

inline constexpr int32_t kEngineDpi = 500;

// Record minutia types (two bits).
inline constexpr uint8_t kTypeOther = 0;
inline constexpr uint8_t kTypeRidgeEnding = 1;
inline constexpr uint8_t kTypeBifurcation = 2;
inline constexpr uint8_t kTypeReserved = 3;

// dpi / 2.54 rounded to nearest (500 -> 197).
int32_t pixelsPerCentimetre(int32_t dpi);
// Pixels per centimetre x 2.54 rounded to nearest (197 -> 500).
int32_t dotsPerInch(int32_t pixelsPerCentimetre);
// A length or coordinate at dpi as pixels at 500 dpi, rounded to nearest (halves up).
int32_t scaleTo500(int32_t value, int32_t dpi);

// Engine direction (0..127, clockwise on screen) to and from the ISO 2005
// angle (0..255, counter-clockwise) and the ANSI 378 angle (0..179, 2 degrees,
// counter-clockwise).
uint8_t isoAngle(int32_t direction);
int32_t directionFromIso(uint8_t angle);
uint8_t ansiAngle(int32_t direction);
int32_t directionFromAnsi(int32_t angle);

// Record type to the engine's kind (true = ridge ending); "other" is a ridge ending.
inline bool isRidgeEnding(uint8_t type) { return type != kTypeBifurcation; }

}  // namespace brellin::records
