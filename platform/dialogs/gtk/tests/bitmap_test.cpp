/*
 * Builds small BMP files in memory, byte by byte, to test a BMP decoder. Each file is a 14-byte
 * file header and a 40-byte info header, then an optional palette and padded pixel rows. The tests
 * decode each file and compare every pixel as opaque 0xAARRGGBB. They then truncate or corrupt the
 * files and expect each one to be refused. They also check that the file loader refuses a missing
 * path and a null one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dialogs/bitmap.h"

namespace {

// Writes value little-endian, so 0x00112233 at offset 54 becomes the bytes 33 22 11 00.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A 3 x 2 bitmap; pixel (x, y) has blue x * 10 + y, green 100 + x, red 200 + y.
std::vector<uint8_t> bmp24(bool bottomUp) {
  // Three pixels of three bytes each make 9 bytes; each row is padded to a multiple of 4, giving
  // 12.
  const size_t stride = 12;  // 9 bytes padded to 12
  std::vector<uint8_t> file(54 + stride * 2, 0);
  file[0] = 'B';
  file[1] = 'M';
  // Standard BMP offsets: 2 is the file size, 10 the pixel data offset, 14 the info header size,
  // 18 the width, 22 the height, 26 the plane count and 28 the bits per pixel.
  put32(file, 2, static_cast<uint32_t>(file.size()));
  put32(file, 10, 54);
  put32(file, 14, 40);
  put32(file, 18, 3);
  // A negative height marks rows stored top-down; a positive height stores the bottom row first.
  put32(file, 22, bottomUp ? 2u : static_cast<uint32_t>(-2));
  file[26] = 1;
  file[28] = 24;
  for (size_t y = 0; y < 2; ++y) {
    // When the file is bottom-up, image row 0 is written to file row 1, so the decoder has to flip
    // the rows back.
    const size_t fileRow = bottomUp ? 1 - y : y;
    for (size_t x = 0; x < 3; ++x) {
      // Each pixel is stored as blue, green, red.
      const size_t at = 54 + fileRow * stride + x * 3;
      file[at] = static_cast<uint8_t>(x * 10 + y);
      file[at + 1] = static_cast<uint8_t>(100 + x);
      file[at + 2] = static_cast<uint8_t>(200 + y);
    }
  }
  return file;
}

// A 2 x 1 bitmap with a palette of 2 colours.
std::vector<uint8_t> bmp8() {
  // 54 header bytes, plus 8 bytes for two 4-byte palette entries, plus one row of two 1-byte
  // indices padded to 4 bytes.
  std::vector<uint8_t> file(54 + 8 + 4, 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 10, 62);
  put32(file, 14, 40);
  put32(file, 18, 2);
  put32(file, 22, 1);
  file[26] = 1;
  file[28] = 8;
  // Offset 46 is the count of colours used, which tells the decoder the palette holds 2 entries.
  put32(file, 46, 2);
  put32(file, 54, 0x00112233);  // entry 0: blue 0x33, green 0x22, red 0x11
  put32(file, 58, 0x00AABBCC);
  // Pixel 0 uses entry 1 and pixel 1 uses entry 0, so (0,0) is expected to be 0xFFAABBCC.
  file[62] = 1;
  file[63] = 0;
  return file;
}

TEST(DecodeBmp, TrueColourBothRowOrders) {
  for (bool bottomUp : {true, false}) {
    const auto bitmap = DecodeBmp(bmp24(bottomUp));
    ASSERT_TRUE(bitmap) << bottomUp;
    ASSERT_EQ(bitmap->Width(), 3);
    ASSERT_EQ(bitmap->Height(), 2);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        // For example, x=2, y=1 gives red 201 (0xC9), green 102 (0x66) and blue 21 (0x15), so the
        // expected value is 0xFFC96615.
        const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(200 + y) << 16 |
                                  static_cast<uint32_t>(100 + x) << 8 | static_cast<uint32_t>(x * 10 + y);
        EXPECT_EQ(bitmap->Pixel(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(DecodeBmp, PaletteColours) {
  const auto bitmap = DecodeBmp(bmp8());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Pixel(0, 0), 0xFFAABBCCu);
  EXPECT_EQ(bitmap->Pixel(1, 0), 0xFF112233u);
}

TEST(DecodeBmp, EveryShortenedFileIsRefused) {
  for (const std::vector<uint8_t>& file : {bmp24(true), bmp8()}) {
    // Every prefix from empty up to one byte short must fail, including cuts inside the header,
    // the palette and the last row.
    for (size_t length = 0; length < file.size(); ++length) {
      EXPECT_FALSE(DecodeBmp(std::span(file.data(), length))) << length;
    }
  }
}

TEST(DecodeBmp, UnsupportedHeadersAreRefused) {
  // Each breakage is applied to a fresh bottom-up 24-bit file, so exactly one field is wrong per
  // case; offset 30 is the compression field.
  const std::vector<std::function<void(std::vector<uint8_t>&)>> breakages = {
      [](auto& f) { f[0] = 'X'; },
      [](auto& f) { put32(f, 30, 1); },           // compressed
      [](auto& f) { f[28] = 4; },                  // 4 bits per pixel
      [](auto& f) { put32(f, 18, 0); },            // no width
      [](auto& f) { put32(f, 18, 0x7FFFFFFF); },   // absurd width
      [](auto& f) { put32(f, 22, 0x80000000); },   // absurd negative height
      [](auto& f) { put32(f, 14, 12); },           // old header
      [](auto& f) { put32(f, 14, 0xFFFFFFF0); },   // header beyond the file
      [](auto& f) { put32(f, 10, 0xFFFFFFF0); },   // pixels beyond the file
  };
  for (size_t i = 0; i < breakages.size(); ++i) {
    std::vector<uint8_t> file = bmp24(true);
    breakages[i](file);
    EXPECT_FALSE(DecodeBmp(file)) << "case " << i;
  }
}

TEST(LoadBitmapFromFile, MissingFile) {
  EXPECT_FALSE(LoadBitmapFromFile("/nonexistent/finger.bmp"));
  EXPECT_FALSE(LoadBitmapFromFile(nullptr));
}

}  // namespace
