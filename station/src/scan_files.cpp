/*
 * Builds an 8-bit grey bitmap in memory and hands it, or the bare pixels, to a FileReplacement for
 * staging. EncodeBmp8 does all the byte layout. The first MakeBmp8 wraps a raw pointer in a span,
 * encodes it and stages the result. The second MakeBmp8 makes its own FileReplacement and commits
 * it only when staging succeeded. A caller can instead stage the bitmap and SaveRaw's file in one
 * shared replacement and commit them together.
 */
#include "scan_files.h"

#include <string>

namespace {

// Little-endian: low byte first; the caller keeps offset + 1 inside out.
void putU16(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Little-endian: byte i takes bits 8i to 8i+7 of value.
void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> EncodeBmp8(std::span<const uint8_t> pixels, int32_t width, int32_t height) {
  // Capping each side at kBmpMaxSide keeps the file size within the 32-bit header fields: 32768 *
  // 32767 + 1078 is still below 2^32.
  if (width <= 0 || height <= 0 || width > kBmpMaxSide || height > kBmpMaxSide) return {};
  const size_t rowBytes = static_cast<size_t>(width);
  // Extra pixel bytes past width * height are ignored.
  if (pixels.size() < rowBytes * static_cast<size_t>(height)) return {};
  // Rounds each row up to a multiple of 4: width 5 gives 8, width 8 stays 8.
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  const size_t imageSize = stride * static_cast<size_t>(height);
  // For the 248 x 292 scan: stride 248, imageSize 72416, fileSize 73494.
  const size_t fileSize = kBmpPixelOffset + imageSize;

  // Starting from zeros leaves padding, reserved fields and each palette entry's fourth byte at 0.
  std::vector<uint8_t> out(fileSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  putU32(out, 2, static_cast<uint32_t>(fileSize));
  putU32(out, 10, kBmpPixelOffset);
  // 40 is the size of the info header that follows the 14-byte file header.
  putU32(out, 14, 40);
  putU32(out, 18, static_cast<uint32_t>(width));
  putU32(out, 22, static_cast<uint32_t>(height));  // positive: rows bottom-up
  // One plane, 8 bits per pixel, so each pixel byte indexes the palette.
  putU16(out, 26, 1);
  putU16(out, 28, 8);
  putU32(out, 34, static_cast<uint32_t>(imageSize));
  // Compression, resolutions and colour counts stay 0.
  for (size_t i = 0; i < 256; ++i) {
    // Entry i starts at 54 + 4i; its blue, green and red all equal i, so pixel value i shows as
    // grey level i.
    const size_t at = kBmpHeadersSize + i * 4;
    out[at] = out[at + 1] = out[at + 2] = static_cast<uint8_t>(i);
  }
  for (size_t fileRow = 0; fileRow < static_cast<size_t>(height); ++fileRow) {
    // File row 0 is the bottom image row: with height 292, fileRow 0 copies imageRow 291.
    const size_t imageRow = static_cast<size_t>(height) - 1 - fileRow;
    const auto source = pixels.subspan(imageRow * rowBytes, rowBytes);
    std::copy(source.begin(), source.end(),
              out.begin() + static_cast<std::ptrdiff_t>(kBmpPixelOffset + fileRow * stride));
  }
  return out;
}

bool MakeBmp8(const uint8_t* pixels, int32_t width, int32_t height, const char* fileName,
              FileReplacement& replacement) {
  // Checked before the span is built, since its length comes from width * height; pixels must
  // point at that many bytes.
  if (pixels == nullptr || fileName == nullptr || width <= 0 || height <= 0) return false;
  const std::span<const uint8_t> image(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
  const std::vector<uint8_t> file = EncodeBmp8(image, width, height);
  // Empty means EncodeBmp8 rejected the size, so nothing is staged.
  if (file.empty()) return false;
  return replacement.Stage(fileName, file);
}

bool MakeBmp8(const uint8_t* pixels, int32_t width, int32_t height, const char* fileName) {
  FileReplacement replacement;
  // Commit runs only when staging succeeded, because && stops at the first false.
  return MakeBmp8(pixels, width, height, fileName, replacement) && replacement.Commit();
}

// The pixels are staged as given, with no size check.
bool SaveRaw(std::span<const uint8_t> pixels, const char* fileName, FileReplacement& replacement) {
  if (fileName == nullptr) return false;
  return replacement.Stage(fileName, pixels);
}
