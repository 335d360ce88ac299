// Test support for the engine frame: an observer that records everything
// the driver shows, and a synthetic ridge pattern.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/observer.h"

namespace brellin::testing_support {

struct RecordedRaster {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int32_t y, int32_t x) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    friend bool operator==(const RecordedRaster&, const RecordedRaster&) = default;
};

class RecordingObserver : public ExtractionObserver {
public:
    void onRaster(std::string_view name, int32_t width, int32_t height,
                  std::span<const uint8_t> pixels) override {
        order.emplace_back(name);
        rasters[std::string(name)] = {width, height, {pixels.begin(), pixels.end()}};
    }
    void onValue(std::string_view name, std::string_view text) override {
        order.emplace_back(name);
        values[std::string(name)] = std::string(text);
    }
    void onBytes(std::string_view name, std::span<const uint8_t> bytes) override {
        order.emplace_back(name);
        records[std::string(name)] = {bytes.begin(), bytes.end()};
    }

    std::vector<std::string> order;
    std::map<std::string, RecordedRaster> rasters;
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<uint8_t>> records;
};

// Concentric ridges around an off-centre core with the given period in
// pixels, dark ridges on a light ground, with a light border like a finger
// pressed on glass.
inline std::vector<uint8_t> ridgePattern(int32_t width, int32_t height, double period) {
    std::vector<uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double cx = width * 0.45;
    const double cy = height * 0.4;
    const double pi = 3.14159265358979323846;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double r = std::hypot(x - cx, (y - cy) * 0.8);
            const double ridge = std::cos(2 * pi * r / period);
            const double ex = (x - width * 0.5) / (width * 0.42);
            const double ey = (y - height * 0.5) / (height * 0.45);
            const bool inside = ex * ex + ey * ey < 1.0;
            const double grey = inside ? 128 + 90 * ridge : 235;
            image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] = static_cast<uint8_t>(grey);
        }
    }
    return image;
}

}  // namespace brellin::testing_support
