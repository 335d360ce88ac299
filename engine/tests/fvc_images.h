// The FVC sample sets of the shared data folder, as the engine tests read
// them: uncompressed little-endian 8-bit TIFF with a single strip at byte 512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace brellin::fvc {

// The width x height pixels of one file; empty when it is missing or short.
inline std::vector<uint8_t> readFvcPixels(const std::filesystem::path& path, int32_t width,
                                          int32_t height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    constexpr std::size_t kStrip = 512;
    if (bytes.size() < kStrip + size || bytes[0] != 'I' || bytes[1] != 'I') {
        return {};
    }
    return {bytes.begin() + kStrip, bytes.begin() + static_cast<std::ptrdiff_t>(kStrip + size)};
}

}  // namespace brellin::fvc
