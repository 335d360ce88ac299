// Bitmaps: device-dependent pixel rasters (32-bit 0xAARRGGBB, rows top to
// bottom) and loading them from BMP files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CBitmap {
 public:
  CBitmap() = default;
  CBitmap(int32_t width, int32_t height, uint32_t fill = 0);

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  uint32_t Pixel(int32_t x, int32_t y) const { return m_pixels[Index(x, y)]; }
  void SetPixel(int32_t x, int32_t y, uint32_t argb) { m_pixels[Index(x, y)] = argb; }
  void Fill(uint32_t argb);
  std::span<uint32_t> Pixels() { return m_pixels; }
  std::span<const uint32_t> Pixels() const { return m_pixels; }

 private:
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x);
  }

  int32_t m_width = 0;
  int32_t m_height = 0;
  std::vector<uint32_t> m_pixels;
};

// Largest width or height a loaded bitmap may have.
constexpr int32_t kMaxBitmapSide = 16384;

// Decodes an uncompressed BMP (8-bit with palette, 24-bit or 32-bit; rows
// padded to 4 bytes, bottom-up or top-down). Null for anything else or for a
// file that is cut short.
std::unique_ptr<CBitmap> DecodeBmp(std::span<const uint8_t> file);

// Reads a BMP file as a device-dependent bitmap; null when it cannot be read.
std::unique_ptr<CBitmap> LoadBitmapFromFile(const char* path);
