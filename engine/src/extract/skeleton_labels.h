// The labelled skeleton: a view of the padded image as minutiae detection
// and template building see it, the neighbour orders they walk in, and the
// labelling of ridge pixels by their crossing number.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brellin {

// Pixel labels. Every ridge label is odd, so bit 0 says "ridge pixel".
inline constexpr uint8_t kLabelNone = 0;
inline constexpr uint8_t kLabelRidge = 1;
inline constexpr uint8_t kLabelEnding = 3;
inline constexpr uint8_t kLabelBifurcation = 5;
inline constexpr uint8_t kLabelCrossing = 9;

struct PixelPoint {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

inline int32_t squaredDistance(PixelPoint a, PixelPoint b) {
    const int32_t dx = b.x - a.x;
    const int32_t dy = b.y - a.y;
    return dx * dx + dy * dy;
}

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
struct PixelWindow {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// Neighbour offsets as (column, row), rows growing downwards.
// Ring order: E, NE, N, NW, W, SW, S, SE.
inline constexpr std::array<PixelPoint, 8> kRingOrder{{
    {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
// Walk order: the edge neighbours E, N, W, S, then the corners NE, NW, SW, SE.
inline constexpr std::array<PixelPoint, 8> kWalkOrder{{
    {1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}}};

// A width x height raster of one byte per pixel, rows top to bottom. The
// view does not own the pixels; valid() tells whether the buffer holds them.
struct SkeletonImage {
    int32_t width = 0;
    int32_t height = 0;
    std::span<uint8_t> pixels;

    bool valid() const {
        return width > 0 && height > 0 &&
               pixels.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    bool contains(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    bool contains(PixelPoint p) const { return contains(p.x, p.y); }
    uint8_t& at(int32_t x, int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
    uint8_t& at(PixelPoint p) const { return at(p.x, p.y); }
    // On the outermost pixel ring.
    bool onBorder(PixelPoint p) const {
        return p.x == 0 || p.y == 0 || p.x == width - 1 || p.y == height - 1;
    }
};

// The window limited to the pixels whose eight neighbours exist (and to the
// image itself); may come out empty.
PixelWindow innerWindow(const SkeletonImage& image, PixelWindow window);

// The pixels of a window of at most 8 x 8 that hold `label`, as bit
// (y - y0) x 8 + (x - x0); for a window whose rows can each be read 16
// bytes from x0 within the buffer (fitsLabelMask).
bool fitsLabelMask(const SkeletonImage& image, const PixelWindow& window);
uint64_t labelMask(const SkeletonImage& image, const PixelWindow& window, uint8_t label);

// The same bits in column order: bit (x - x0) x 8 + (y - y0).
uint64_t columnOrder(uint64_t rowOrderBits);

// The columns and rows, inclusive, that labelling the window x0 .. x1 - 1,
// y0 .. y1 - 1 looks at: clipped to columns 2 .. width - 2 and rows
// 8 .. height - 2.
struct LabelSpan {
    int32_t firstColumn;
    int32_t lastColumn;
    int32_t firstRow;
    int32_t lastRow;
};

inline LabelSpan labelSpan(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {std::max(x0, 2), std::min(x1 - 1, image.width - 2), std::max(y0, 8),
            std::min(y1 - 1, image.height - 2)};
}

// Labels the pixels of columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (never
// outside columns 2 .. width - 2 and rows 8 .. height - 2) by the number of
// bit-0 changes round their ring: 0 -> 0, 2 -> ending, 4 -> ridge pixel,
// 6 -> bifurcation, 8 -> crossing.
//
// A pixel is settled when it is 0 or holds the label its ring gives. True
// when the window was labelled with every pixel of it settled afterwards
// (and no pixel outside it unsettled by the labelling); false when the
// scan in place may have left some unsettled (or the window was empty).
// Labelling a window whose pixels are all settled changes nothing.
bool labelSkeleton(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The same with a working buffer for large windows (null: none); its
// contents are not kept.
bool labelSkeleton(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   std::vector<uint8_t>* scratch);

}  // namespace brellin
