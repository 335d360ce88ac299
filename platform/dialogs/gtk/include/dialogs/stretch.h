// Stretch copies between bitmaps.
#pragma once

#include "dialogs/bitmap.h"
#include "dialogs/types.h"

// Copies the source rectangle of src onto the target rectangle of dst,
// scaling it. HALFTONE averages every source pixel a target pixel covers,
// weighted by the covered area; other modes take the nearest source pixel.
// Source pixels outside src read as black; target pixels outside dst are
// skipped. Empty or negative rectangles copy nothing.
void StretchCopy(CBitmap& dst, const CRect& dstRect, const CBitmap& src, const CRect& srcRect, int mode);
