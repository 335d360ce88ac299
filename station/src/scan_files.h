// The scan image files: "finger.bmp", an 8-bit grey bitmap, and
// "finger.raw", the bare pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "file_replacement.h"

constexpr int32_t kScanWidth = 248;
constexpr int32_t kScanHeight = 292;
constexpr size_t kScanBytes = static_cast<size_t>(kScanWidth) * kScanHeight;  // 72416

constexpr uint32_t kBmpHeadersSize = 14 + 40;
constexpr uint32_t kBmpPixelOffset = kBmpHeadersSize + 256 * 4;  // 1078

// Largest width or height MakeBmp8 writes.
constexpr int32_t kBmpMaxSide = 32767;

// The bytes of an 8-bit grey bitmap of width x height pixels (rows top to
// bottom, no padding in pixels): headers, grey palette, then the rows from
// the bottom image row up, each padded with zeros to a multiple of 4 bytes.
// Empty when the size is not 1..kBmpMaxSide or pixels is too short.
std::vector<uint8_t> EncodeBmp8(std::span<const uint8_t> pixels, int32_t width, int32_t height);

// Stages the bitmap of the width x height pixels under fileName in
// replacement. False when nothing could be staged.
bool MakeBmp8(const uint8_t* pixels, int32_t width, int32_t height, const char* fileName,
              FileReplacement& replacement);
// Writes the bitmap on its own, replacing the file only when complete.
bool MakeBmp8(const uint8_t* pixels, int32_t width, int32_t height, const char* fileName);

// Stages the bare pixels under fileName in replacement.
bool SaveRaw(std::span<const uint8_t> pixels, const char* fileName, FileReplacement& replacement);
