// Reading the finger image out of a raw sample of the Windows Biometric
// Framework (a biometric information record holding an ANSI INCITS 381
// finger image). Platform-neutral: the record is a byte string.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "grey_image.h"

namespace scanner_sdk {

struct WinBioImage {
    GreyImage image;           // as the reader delivered it
    double pixelsPerMm = 0.0;  // its resolution
    std::string refusal;       // empty when image was read; else why not
    bool read() const { return refusal.empty(); }
};

// Reads the first finger image of a sample. Every size and offset is checked
// against the sample's length; a record that does not hold an uncompressed
// 8-bit grey image with a resolution in pixels per inch or per cm is refused
// with the reason.
WinBioImage readWinBioSample(std::span<const uint8_t> sample);

} // namespace scanner_sdk
