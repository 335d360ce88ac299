// Icons: small ARGB images made from icon resources.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dialogs/resources.h"

class Icon {
 public:
  Icon(int32_t width, int32_t height, std::vector<uint32_t> argb);
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  uint32_t Pixel(int32_t x, int32_t y) const {
    return m_argb[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
  }

 private:
  int32_t m_width;
  int32_t m_height;
  std::vector<uint32_t> m_argb;  // not premultiplied, rows top to bottom
};

// Icons are owned by the application object and live as long as it does.
using HICON = const Icon*;
using HCURSOR = const Icon*;

// Builds an icon from its resource; characters missing from the palette and
// rows shorter than the width are transparent. Null for a resource without
// a sensible size.
std::unique_ptr<Icon> MakeIcon(const IconResource& resource);
