// Basic types, message numbers and constants of the dialog class library:
// Windows' own, with the library's point and rectangle.
#pragma once

#include <windows.h>

#include <cstdint>

struct CPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct CRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  constexpr int32_t Width() const { return right - left; }
  constexpr int32_t Height() const { return bottom - top; }
  constexpr bool operator==(const CRect&) const = default;

  static CRect FromRect(const RECT& rect) { return CRect{rect.left, rect.top, rect.right, rect.bottom}; }
};
