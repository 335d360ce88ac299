// Small PNG, TIFF and JPEG files of every layout the codec back ends must
// agree on, made the same way on every platform (no codec library needed:
// deflate streams are stored, LZW and PackBits are written literally), and
// the rasters the Linux build reads from them (codec_rasters.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fcc::codecfixtures {

using Bytes = std::vector<uint8_t>;

struct Fixture {
    std::string name;
    Bytes bytes;
};

// Every generated PNG and compressed TIFF (lossless: equal rasters expected).
std::vector<Fixture> losslessFixtures();
// The JPEG files kept in imaging/tests/data and their Linux rasters (PGM
// beside them); empty when the folder is not there.
struct JpegFixture {
    std::string name;
    Bytes bytes;
    imageio::GreyImage linuxRaster;
};
std::vector<JpegFixture> jpegFixtures();

// Headers claiming sizes their few bytes do not hold, and the text that
// refuses each (besides the name).
struct Bomb {
    std::string name;
    Bytes bytes;
    std::string message;
};
std::vector<Bomb> codecBombs();

// FNV-1a over the size and the pixels.
uint64_t rasterDigest(const imageio::GreyImage& image);

struct RecordedRaster {
    const char* name;
    int32_t width;
    int32_t height;
    uint64_t digest;
};
const std::vector<RecordedRaster>& recordedRasters();

}  // namespace fcc::codecfixtures
