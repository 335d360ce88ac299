/*
 * Checks MulDiv, a rounding integer multiply-then-divide, and the mapping of dialog units to
 * pixels. Base units come from a font's measured width and height, and MeasureDialogFont scales
 * them with resolution. The shell dialog face is replaced by a substitute face.
 */
#include <gtest/gtest.h>

#include "dialogs/dialog_units.h"

namespace {

TEST(MulDiv, RoundsHalfAwayFromZero) {
  struct Case {
    int32_t a, b, c, expected;
  };
  // Traced: 117*6/4 = 175.5 gives 176, and 5*1/-2 = -2.5 gives -3. A zero divisor yields 0.
  // 2000000000*3 overflows 32 bits, so the product needs a wider intermediate to reach 1500000000.
  const Case cases[] = {{117, 6, 4, 176},  {118, 13, 8, 192}, {7, 6, 4, 11},  {1, 1, 2, 1},
                        {-1, 1, 2, -1},    {5, 1, -2, -3},    {3, 0, 7, 0},   {3, 5, 0, 0},
                        {2000000000, 3, 4, 1500000000}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnits, BaseUnitsAndRectangles) {
  // 52 letters 338 px wide: average 6.5 px, rounded to 7 (halves round up).
  EXPECT_EQ(BaseUnitsFromFontMetrics(338, 15).x, 7);
  EXPECT_EQ(BaseUnitsFromFontMetrics(312, 15).x, 6);
  const DialogBaseUnits base{6, 13};
  // x uses base.x/4 and y uses base.y/8: left 7*6/4 = 10.5 gives 11, top 129*13/8 = 209.6 gives
  // 210, right gives 186, and bottom 232.4 gives 232.
  EXPECT_EQ(MapDialogRect(CRect{7, 129, 124, 143}, base), (CRect{11, 210, 186, 232}));
}

TEST(DialogUnits, DialogFontScalesWithResolution) {
  EXPECT_EQ(SubstituteDialogFace("MS Shell Dlg"), "NanumGothic");
  EXPECT_EQ(SubstituteDialogFace("Serif"), "Serif");
  const DialogBaseUnits normal = MeasureDialogFont("MS Shell Dlg", 9, 96.0);
  EXPECT_GE(normal.x, 4);
  EXPECT_LE(normal.x, 10);
  EXPECT_GE(normal.y, 10);
  EXPECT_LE(normal.y, 20);
  const DialogBaseUnits doubled = MeasureDialogFont("MS Shell Dlg", 9, 192.0);
  // Doubling the DPI should roughly double both base units; the tolerance of 2 absorbs rounding.
  EXPECT_NEAR(doubled.x, 2 * normal.x, 2);
  EXPECT_NEAR(doubled.y, 2 * normal.y, 2);
}

}  // namespace
