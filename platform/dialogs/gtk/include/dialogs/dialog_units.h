// Dialog units: layout coordinates relative to the dialog font. One
// horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its character height.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dialogs/types.h"

struct DialogBaseUnits {
  int32_t x = 0;  // average character width in pixels
  int32_t y = 0;  // character height in pixels
};

// a * b / c rounded half away from zero; 0 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Base units from the measured font: alphabetWidth is the pixel width of the
// 52 letters "A".."Z" "a".."z" set in the font, charHeight its ascent plus
// descent in pixels.
DialogBaseUnits BaseUnitsFromFontMetrics(int32_t alphabetWidth, int32_t charHeight);

// Converts a rectangle in dialog units to pixels.
CRect MapDialogRect(const CRect& dialogUnits, DialogBaseUnits base);

// The font face that stands in for a face named in a dialog template, e.g.
// the Windows shell dialog face; faces without a substitute are kept.
std::string SubstituteDialogFace(std::string_view face);

// Measures the dialog font (face after substitution, size in points) at the
// given screen resolution in dots per inch.
DialogBaseUnits MeasureDialogFont(std::string_view face, int32_t pointSize, double dpi);
