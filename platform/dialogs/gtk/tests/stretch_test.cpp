/*
 * Checks StretchCopy, which maps a source rectangle of a CBitmap onto a target rectangle. HALFTONE
 * averages the source area each target pixel covers, weighting partial columns by coverage.
 * COLORONCOLOR samples one source pixel. Target areas outside the bitmap are clipped, and source
 * reads outside the bitmap are black. An empty target or a negative source extent leaves the
 * target untouched.
 */
#include <gtest/gtest.h>

#include "dialogs/stretch.h"

namespace {

// An opaque grey with all three channels equal to value.
constexpr uint32_t grey(uint32_t value) { return 0xFF000000u | value << 16 | value << 8 | value; }

// Fills the bitmap row by row from values, which must hold width * height entries.
CBitmap greys(int32_t width, int32_t height, std::initializer_list<uint32_t> values) {
  CBitmap bitmap(width, height);
  auto it = values.begin();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) bitmap.SetPixel(x, y, grey(*it++));
  }
  return bitmap;
}

TEST(StretchCopy, HalftoneAveragesCoveredArea) {
  // Row 0 holds 0, 30, 60 and row 1 holds 90, 120, 255.
  const CBitmap src = greys(3, 2, {0, 30, 60, 90, 120, 255});
  CBitmap halved(1, 1);
  StretchCopy(halved, {0, 0, 1, 1}, src, {0, 0, 2, 2}, HALFTONE);
  EXPECT_EQ(halved.Pixel(0, 0), grey(60));  // (0 + 30 + 90 + 120) / 4
  // 3 columns onto 2: each target column covers 1.5 source columns.
  CBitmap narrowed(2, 1);
  StretchCopy(narrowed, {0, 0, 2, 1}, src, {0, 0, 3, 1}, HALFTONE);
  EXPECT_EQ(narrowed.Pixel(0, 0), grey(10));  // (0 * 1 + 30 * 0.5) / 1.5
  EXPECT_EQ(narrowed.Pixel(1, 0), grey(50));  // (30 * 0.5 + 60 * 1) / 1.5
  // Same size: an exact copy.
  CBitmap same(3, 2);
  StretchCopy(same, {0, 0, 3, 2}, src, {0, 0, 3, 2}, HALFTONE);
  // Index 5 is pixel (2,1), the last one in row order.
  EXPECT_EQ(same.Pixels()[5], grey(255));
  EXPECT_EQ(same.Pixels()[0], grey(0));
}

TEST(StretchCopy, NearestModeAndEnlarging) {
  const CBitmap src = greys(2, 1, {10, 200});
  // Enlarging 2 columns onto 4: each target pixel covers half of one source pixel, so both modes
  // give the same result.
  for (int mode : {COLORONCOLOR, HALFTONE}) {
    CBitmap wide(4, 1);
    StretchCopy(wide, {0, 0, 4, 1}, src, {0, 0, 2, 1}, mode);
    EXPECT_EQ(wide.Pixel(1, 0), grey(10)) << mode;
    EXPECT_EQ(wide.Pixel(2, 0), grey(200)) << mode;
  }
}

TEST(StretchCopy, ClipsTargetAndReadsOutsideSourceAsBlack) {
  const CBitmap src = greys(1, 1, {100});
  CBitmap dst(2, 2, 0);
  // The target rectangle reaches one pixel past each edge; the excess is clipped, and each pixel
  // inside still averages only the single source pixel.
  StretchCopy(dst, {-1, -1, 3, 3}, src, {0, 0, 1, 1}, HALFTONE);  // larger than the target
  for (uint32_t pixel : dst.Pixels()) EXPECT_EQ(pixel, grey(100));
  CBitmap partly(2, 1, 0);
  // The source rectangle is 2 wide but the bitmap is 1 wide, so the second column reads black.
  StretchCopy(partly, {0, 0, 2, 1}, src, {0, 0, 2, 1}, COLORONCOLOR);
  EXPECT_EQ(partly.Pixel(1, 0), grey(0));
  CBitmap untouched(1, 1, 7);
  // Zero target width here and negative source height next: neither call draws, so the fill value
  // 7 remains.
  StretchCopy(untouched, {0, 0, 0, 1}, src, {0, 0, 1, 1}, HALFTONE);
  StretchCopy(untouched, {0, 0, 1, 1}, src, {0, 0, 1, -1}, HALFTONE);
  EXPECT_EQ(untouched.Pixel(0, 0), 7u);
}

}  // namespace
