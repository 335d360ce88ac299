// A small skeleton raster for minutiae tests: ridges drawn as rays or from
// character art, labels written directly or computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/skeleton_labels.h"

namespace brellin::testing {

class SkeletonCanvas {
public:
    SkeletonCanvas(int32_t width, int32_t height)
        : width_(width), height_(height),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    SkeletonImage view() { return {width_, height_, pixels_}; }
    std::vector<uint8_t>& pixels() { return pixels_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    uint8_t& at(int32_t x, int32_t y) {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }
    uint8_t at(PixelPoint p) const {
        return pixels_[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(p.x)];
    }

    // `length` pixels of `value` from start on, one step at a time.
    void ray(PixelPoint start, PixelPoint step, int32_t length, uint8_t value = kLabelRidge) {
        for (int32_t k = 0; k < length; ++k) {
            at(start.x + k * step.x, start.y + k * step.y) = value;
        }
    }

    // Character art with its top-left corner at (x0, y0): '.' or ' ' = 0,
    // '#' = 1, a digit = that value.
    void art(int32_t x0, int32_t y0, const std::vector<std::string>& rows) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                const char ch = rows[r][c];
                uint8_t v = 0;
                if (ch == '#') {
                    v = 1;
                } else if (ch >= '0' && ch <= '9') {
                    v = static_cast<uint8_t>(ch - '0');
                }
                at(x0 + static_cast<int32_t>(c), y0 + static_cast<int32_t>(r)) = v;
            }
        }
    }

    // Character art of a region ('.' = 0, '#' = 1, other labels as digits).
    std::vector<std::string> crop(int32_t x0, int32_t y0, int32_t w, int32_t h) const {
        std::vector<std::string> rows;
        for (int32_t y = y0; y < y0 + h; ++y) {
            std::string row;
            for (int32_t x = x0; x < x0 + w; ++x) {
                const uint8_t v = at(PixelPoint{x, y});
                row += v == 0 ? '.' : v == 1 ? '#' : v < 10 ? static_cast<char>('0' + v) : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Labels the whole labelling area.
    void label() { labelSkeleton(view(), 0, 0, width_, height_); }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};

}  // namespace brellin::testing
