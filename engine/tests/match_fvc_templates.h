// Templates of the FVC sample sets in the shared data folder (10 fingers x
// 8 impressions each, uncompressed 8-bit TIFF), made through the live path at
// the image's own size, and the comparison lists of the FVC protocol. Used by
// the matcher's regression test and benchmark; empty when the data is absent.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "extract/driver.h"
#include "fvc_images.h"

namespace brellin::testing {

struct FvcSet {
    const char* folder;
    int32_t width;
    int32_t height;
};

inline constexpr std::array<FvcSet, 2> kFvcSets{{{"fvc2002-db1b", 388, 374}, {"fvc2000-db2b", 256, 364}}};
inline constexpr int32_t kFvcFingers = 10;
inline constexpr int32_t kFvcImpressions = 8;

// Templates of one set, finger-major (index finger * 8 + impression), each
// templateSize bytes; empty when an image is missing or cannot be read. A
// template of the period gate (status 107) is kept: the matcher sees it too.
inline std::vector<std::vector<uint8_t>> loadFvcTemplates(const FvcSet& set, int32_t templateSize) {
    const std::filesystem::path dir = std::filesystem::path(FCC_SHARED_DATA_DIR) / set.folder;
    std::vector<std::vector<uint8_t>> out;
    ExtractionContext context;
    for (int32_t f = 0; f < kFvcFingers; ++f) {
        for (int32_t i = 0; i < kFvcImpressions; ++i) {
            const std::string name = std::to_string(101 + f) + "_" + std::to_string(i + 1) + ".tif";
            const std::vector<uint8_t> pixels = fvc::readFvcPixels(dir / name, set.width, set.height);
            if (pixels.empty()) {
                return {};
            }
            std::vector<uint8_t> record(static_cast<std::size_t>(templateSize), 0);
            int32_t length = 0;
            const int32_t status =
                extractImage(context, pixels, set.width, set.height, templateSize, record, length);
            if (status != kExtractOk && status != kExtractPeriodGate) {
                return {};
            }
            out.push_back(std::move(record));
        }
    }
    return out;
}

// Genuine comparisons: every two impressions of a finger (i before j).
inline std::vector<std::pair<int32_t, int32_t>> fvcGenuinePairs() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t f = 0; f < kFvcFingers; ++f) {
        for (int32_t i = 0; i < kFvcImpressions; ++i) {
            for (int32_t j = i + 1; j < kFvcImpressions; ++j) {
                out.emplace_back(f * kFvcImpressions + i, f * kFvcImpressions + j);
            }
        }
    }
    return out;
}

// Impostor comparisons: the first impressions of every two fingers.
inline std::vector<std::pair<int32_t, int32_t>> fvcImpostorPairs() {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t f = 0; f < kFvcFingers; ++f) {
        for (int32_t g = f + 1; g < kFvcFingers; ++g) {
            out.emplace_back(f * kFvcImpressions, g * kFvcImpressions);
        }
    }
    return out;
}

}  // namespace brellin::testing
