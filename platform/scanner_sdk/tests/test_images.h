// Test helper: writing small PGM and BMP files.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// A finger-like picture: rings of ridges 9 pixels apart, cut by a few white
// gaps so that the reader finds ridge endings in it (without minutiae it
// asks for another try).
inline std::vector<uint8_t> fingerLike(int32_t width, int32_t height) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double dx = x - width / 2.0;
            const double dy = y - height / 2.0;
            const double radius = std::sqrt(dx * dx + dy * dy);
            double value = 128.0 + 110.0 * std::sin(radius * 2.0 * kPi / 9.0);
            // White dots every 32 pixels break the ridges they sit on.
            const int32_t cx = (x % 32) - 16;
            const int32_t cy = (y % 32) - 16;
            if (cx * cx + cy * cy < 16) {
                value = 250.0;
            }
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value);
        }
    }
    return pixels;
}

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
