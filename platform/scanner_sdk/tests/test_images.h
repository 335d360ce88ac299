// Test helper: writing small PGM and BMP files.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

inline void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> pgmBytes(int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
                                     const std::string &extraHeader = "", int32_t maxValue = 255) {
    const std::string header = "P5\n" + extraHeader + std::to_string(width) + " " + std::to_string(height) +
                               "\n" + std::to_string(maxValue) + "\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

// An 8-bit BMP with a grey palette; rows given top to bottom, stored as the
// height's sign says (positive: bottom-up).
inline std::vector<uint8_t> bmp8Bytes(int32_t width, int32_t height, const std::vector<uint8_t> &topDownPixels) {
    const int32_t rows = height < 0 ? -height : height;
    const int32_t stride = (width + 3) & ~3;
    std::vector<uint8_t> b(54 + 1024 + static_cast<size_t>(stride) * rows, 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            b[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54 + 1024);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 8;
    for (int i = 0; i < 256; ++i) {
        b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = static_cast<uint8_t>(i);
    }
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t stored = height < 0 ? row : rows - 1 - row;
        for (int32_t x = 0; x < width; ++x) {
            b[54 + 1024 + static_cast<size_t>(stored) * stride + x] = topDownPixels[static_cast<size_t>(row) * width + x];
        }
    }
    return b;
}

} // namespace test_support
