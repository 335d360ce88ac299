/*
 * Copies a source rectangle into a destination rectangle of another bitmap, resizing on the way.
 * Outside HALFTONE mode, each target pixel takes the source pixel at its scaled, rounded-down
 * position. In HALFTONE mode, it averages every source pixel it covers, weighted by overlap
 * through per-axis spans built by coverage. Results are always opaque, and target pixels outside
 * dst are skipped.
 */
#include "dialogs/stretch.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t sourcePixel(const CBitmap& src, int32_t x, int32_t y) {
  // Reads outside the source bitmap give opaque black.
  if (x < 0 || y < 0 || x >= src.Width() || y >= src.Height()) return kOpaque;
  return src.Pixel(x, y);
}

// The source pixels a target pixel covers along one axis, with their weights
// in units of 1 / targetLength of a source pixel (the weights add up to
// sourceLength).
struct Span {
  int32_t first = 0;
  std::vector<int64_t> weights;
};

// Example: 3 source pixels onto 2 targets. Target 0 covers [0, 3) in thirds, giving weights {2, 1}
// from source 0. Target 1 covers [3, 6), giving weights {1, 2} from source 1.
std::vector<Span> coverage(int32_t sourceLength, int32_t targetLength) {
  std::vector<Span> spans(static_cast<size_t>(targetLength));
  for (int32_t t = 0; t < targetLength; ++t) {
    const int64_t begin = static_cast<int64_t>(t) * sourceLength;  // in 1 / targetLength units
    const int64_t end = begin + sourceLength;
    Span& span = spans[static_cast<size_t>(t)];
    span.first = static_cast<int32_t>(begin / targetLength);
    for (int64_t s = span.first; s * targetLength < end; ++s) {
      const int64_t lo = std::max(begin, s * targetLength);
      const int64_t hi = std::min(end, (s + 1) * targetLength);
      span.weights.push_back(hi - lo);
    }
  }
  return spans;
}

}  // namespace

void StretchCopy(CBitmap& dst, const CRect& dstRect, const CBitmap& src, const CRect& srcRect, int mode) {
  const int32_t dw = dstRect.Width();
  const int32_t dh = dstRect.Height();
  const int32_t sw = srcRect.Width();
  const int32_t sh = srcRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;

  if (mode != HALFTONE) {
    for (int32_t y = 0; y < dh; ++y) {
      const int32_t ty = dstRect.top + y;
      if (ty < 0 || ty >= dst.Height()) continue;
      // The product is taken in 64 bits and rounded down, so y = dh - 1 maps inside the source
      // rectangle.
      const int32_t sy = srcRect.top + static_cast<int32_t>(static_cast<int64_t>(y) * sh / dh);
      for (int32_t x = 0; x < dw; ++x) {
        const int32_t tx = dstRect.left + x;
        if (tx < 0 || tx >= dst.Width()) continue;
        const int32_t sx = srcRect.left + static_cast<int32_t>(static_cast<int64_t>(x) * sw / dw);
        dst.SetPixel(tx, ty, sourcePixel(src, sx, sy) | kOpaque);
      }
    }
    return;
  }

  const std::vector<Span> columns = coverage(sw, dw);
  const std::vector<Span> rows = coverage(sh, dh);
  // Row weights add up to sh and column weights to sw, so dividing by sw * sh turns the weighted
  // sums into a rounded average.
  const int64_t total = static_cast<int64_t>(sw) * sh;
  for (int32_t y = 0; y < dh; ++y) {
    const int32_t ty = dstRect.top + y;
    if (ty < 0 || ty >= dst.Height()) continue;
    const Span& rowSpan = rows[static_cast<size_t>(y)];
    for (int32_t x = 0; x < dw; ++x) {
      const int32_t tx = dstRect.left + x;
      if (tx < 0 || tx >= dst.Width()) continue;
      const Span& columnSpan = columns[static_cast<size_t>(x)];
      std::array<int64_t, 3> sums{};
      for (size_t j = 0; j < rowSpan.weights.size(); ++j) {
        const int32_t sy = srcRect.top + rowSpan.first + static_cast<int32_t>(j);
        for (size_t i = 0; i < columnSpan.weights.size(); ++i) {
          const int32_t sx = srcRect.left + columnSpan.first + static_cast<int32_t>(i);
          const int64_t weight = rowSpan.weights[j] * columnSpan.weights[i];
          const uint32_t pixel = sourcePixel(src, sx, sy);
          sums[0] += weight * ((pixel >> 16) & 0xFFu);
          sums[1] += weight * ((pixel >> 8) & 0xFFu);
          sums[2] += weight * (pixel & 0xFFu);
        }
      }
      uint32_t out = kOpaque;
      for (int channel = 0; channel < 3; ++channel) {
        const auto value = static_cast<uint32_t>((sums[static_cast<size_t>(channel)] + total / 2) / total);
        // The clamp keeps each channel within one byte.
        out |= std::min<uint32_t>(value, 255u) << (16 - 8 * channel);
      }
      dst.SetPixel(tx, ty, out);
    }
  }
}
