// Reading the simulated scanner's image files: 8-bit binary PGM (P5) and
// 8-bit palette BMP (uncompressed, bottom-up or top-down).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "grey_image.h"

namespace scanner_sdk {

// Largest width or height accepted from a file.
inline constexpr int32_t kMaxImageSide = 8192;

std::optional<GreyImage> decodePgm(std::span<const uint8_t> bytes);
std::optional<GreyImage> decodeBmp8(std::span<const uint8_t> bytes);

// Reads a .pgm or .bmp file (by its content); nothing when unreadable.
std::optional<GreyImage> readGreyImageFile(const std::string &path);

} // namespace scanner_sdk
