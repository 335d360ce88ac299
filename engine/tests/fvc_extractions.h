// Live-path extractions of a few FVC sample images, for the stage tests on
// real fingerprints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "extract/driver.h"
#include "frame_test_support.h"
#include "fvc_images.h"

namespace brellin::fvc {

// A few images of both sets, for the stage tests on real fingerprints.
struct RealSample {
    const char* file;  // below the data folder
    int32_t width;
    int32_t height;
};

inline constexpr RealSample kRealSamples[] = {
    {"fvc2002-db1b/101_1.tif", 388, 374},
    {"fvc2002-db1b/110_8.tif", 388, 374},
    {"fvc2000-db2b/103_2.tif", 256, 364},
};

// The rasters of one live-path extraction of a sample image; false when it
// cannot be read.
inline bool recordExtraction(const std::filesystem::path& path, const RealSample& sample,
                             testing_support::RecordingObserver& observer) {
    const std::vector<uint8_t> image = readFvcPixels(path, sample.width, sample.height);
    if (image.empty()) {
        return false;
    }
    ExtractionContext context;
    std::vector<uint8_t> record(400);
    int32_t length = 0;
    extractImage(context, image, sample.width, sample.height, 400, record, length, &observer);
    return true;
}

}  // namespace brellin::fvc
