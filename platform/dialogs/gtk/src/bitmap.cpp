/*
 * Bitmaps are row-major vectors of ARGB values. DecodeBmp checks the headers and the sizes against
 * the file length before reading any pixel. It turns each pixel into opaque ARGB through a palette
 * or from BGR bytes, and flips bottom-up files so that row 0 is the top. LoadBitmapFromFile reads
 * a whole file in chunks under a size cap and hands the bytes to DecodeBmp.
 */
#include "dialogs/bitmap.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

// Negative sizes clamp to 0, giving a bitmap with no pixels.
CBitmap::CBitmap(int32_t width, int32_t height, uint32_t fill)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), fill) {}

void CBitmap::Fill(uint32_t argb) { std::fill(m_pixels.begin(), m_pixels.end(), argb); }

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kOpaque = 0xFF000000u;

uint32_t readU32(std::span<const uint8_t> data, size_t offset) {
  return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
         (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

uint16_t readU16(std::span<const uint8_t> data, size_t offset) {
  return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

uint32_t rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return kOpaque | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
}

}  // namespace

std::unique_ptr<CBitmap> DecodeBmp(std::span<const uint8_t> file) {
  // The 14-byte file header plus a 40-byte info header cover every fixed field read below, the
  // last being the colour count at offset 46.
  if (file.size() < kFileHeaderSize + 40 || file[0] != 'B' || file[1] != 'M') return nullptr;
  const uint32_t pixelOffset = readU32(file, 10);
  const uint32_t infoSize = readU32(file, 14);
  // infoSize decides where the palette starts, so it must fit in the bytes after the file header.
  if (infoSize < 40 || infoSize > file.size() - kFileHeaderSize) return nullptr;
  const auto width = static_cast<int32_t>(readU32(file, 18));
  const auto rawHeight = static_cast<int32_t>(readU32(file, 22));
  const uint16_t bitsPerPixel = readU16(file, 28);
  const uint32_t compression = readU32(file, 30);
  const uint32_t coloursUsed = readU32(file, 46);
  // A negative height means the rows are stored top-down; its magnitude is bounded like the width.
  if (compression != 0 || width <= 0 || width > kMaxBitmapSide || rawHeight == 0 ||
      rawHeight < -kMaxBitmapSide || rawHeight > kMaxBitmapSide) {
    return nullptr;
  }
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  const bool bottomUp = rawHeight > 0;
  const int32_t height = bottomUp ? rawHeight : -rawHeight;

  std::array<uint32_t, 256> palette{};
  // Entries the file does not supply stay opaque black.
  palette.fill(kOpaque);
  if (bitsPerPixel == 8) {
    // A colour count of 0 means a full 256-entry palette; larger counts are capped at 256.
    const size_t entries = coloursUsed == 0 ? 256 : std::min<size_t>(coloursUsed, 256);
    const size_t paletteOffset = kFileHeaderSize + infoSize;
    if (paletteOffset + entries * 4 > file.size()) return nullptr;
    for (size_t i = 0; i < entries; ++i) {
      const size_t at = paletteOffset + i * 4;
      // Entries are stored blue, green, red, then a reserved byte that is ignored.
      palette[i] = rgb(file[at + 2], file[at + 1], file[at]);
    }
  }

  const size_t bytesPerPixel = bitsPerPixel / 8u;
  // Rows are padded to 4 bytes: width 3 at 24 bits is 9 bytes, rounded up to a stride of 12.
  const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3u) & ~size_t{3};
  const size_t needed = stride * static_cast<size_t>(height);
  // pixelOffset is checked first so that the subtraction cannot wrap.
  if (pixelOffset > file.size() || file.size() - pixelOffset < needed) return nullptr;

  auto bitmap = std::make_unique<CBitmap>(width, height);
  for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
    // In a bottom-up file the first stored row is the bottom one: with height 4, file row 0
    // becomes y 3.
    const int32_t y = bottomUp ? height - 1 - fileRow : fileRow;
    const std::span<const uint8_t> row = file.subspan(pixelOffset + static_cast<size_t>(fileRow) * stride, stride);
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(x) * bytesPerPixel;
      // For 32-bit pixels the fourth byte is ignored and the result is opaque.
      const uint32_t argb = bitsPerPixel == 8 ? palette[row[at]] : rgb(row[at + 2], row[at + 1], row[at]);
      bitmap->SetPixel(x, y, argb);
    }
  }
  return bitmap;
}

std::unique_ptr<CBitmap> LoadBitmapFromFile(const char* path) {
  if (path == nullptr) return nullptr;
  struct Closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  std::unique_ptr<std::FILE, Closer> stream(std::fopen(path, "rb"));
  if (!stream) return nullptr;
  // Largest file a bitmap of the largest accepted size can need, plus headers.
  constexpr size_t kMaxFileSize = size_t{kMaxBitmapSide} * kMaxBitmapSide * 4 + 2048;
  std::vector<uint8_t> content;
  std::array<uint8_t, 65536> chunk{};
  size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), stream.get())) > 0) {
    // Reading stops with null as soon as the total would pass the cap of about 1 GiB.
    if (content.size() + got > kMaxFileSize) return nullptr;
    content.insert(content.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // A read error discards whatever was read.
  if (std::ferror(stream.get())) return nullptr;
  return DecodeBmp(content);
}
