// Bitmaps: device-dependent bitmaps of the system, owned by the object.
#pragma once

#include <cstdint>
#include <memory>

#include "dialogs/types.h"

class CBitmap {
 public:
  explicit CBitmap(HBITMAP bitmap) : m_hBitmap(bitmap) {}
  ~CBitmap();
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  HBITMAP GetSafeHandle() const { return m_hBitmap; }
  int32_t Width() const;
  int32_t Height() const;

 private:
  HBITMAP m_hBitmap;
};

// Loads a BMP file (UTF-8 name) as a device-dependent bitmap; null when it
// cannot be read.
std::unique_ptr<CBitmap> LoadBitmapFromFile(const char* path);
