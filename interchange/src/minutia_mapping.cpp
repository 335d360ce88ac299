#include "minutia_mapping.h"

namespace brellin::records {

int32_t pixelsPerCentimetre(int32_t dpi) {
    return static_cast<int32_t>((static_cast<int64_t>(dpi) * 100 + 127) / 254);
}

int32_t dotsPerInch(int32_t pixelsPerCentimetre) {
    return static_cast<int32_t>((static_cast<int64_t>(pixelsPerCentimetre) * 254 + 50) / 100);
}

int32_t scaleTo500(int32_t value, int32_t dpi) {
    if (dpi == kEngineDpi) {
        return value;
    }
    return static_cast<int32_t>((static_cast<int64_t>(value) * 2 * kEngineDpi + dpi) / (2 * static_cast<int64_t>(dpi)));
}

uint8_t isoAngle(int32_t direction) {
    return static_cast<uint8_t>((256 - 2 * (direction & 127)) & 255);
}

int32_t directionFromIso(uint8_t angle) {
    // (256 - a) / 2 with an odd angle's half unit rounded up.
    return ((256 - angle + 1) / 2) & 127;
}

uint8_t ansiAngle(int32_t direction) {
    const int32_t turn = 128 - (direction & 127);  // 1..128 of our units, counter-clockwise
    return static_cast<uint8_t>(((turn * 45 + 16) / 32) % 180);
}

int32_t directionFromAnsi(int32_t angle) {
    const int32_t units = (angle * 32 + 22) / 45;  // nearest of our units; never a tie
    return (128 - units) & 127;
}

}  // namespace brellin::records
