/*
 * Builds ARGB icons from text-art resources: each character of a row selects a colour from a
 * 256-entry table keyed by its byte value.
 */
#include "dialogs/icon.h"

#include <array>

Icon::Icon(int32_t width, int32_t height, std::vector<uint32_t> argb)
    : m_width(width), m_height(height), m_argb(std::move(argb)) {}

std::unique_ptr<Icon> MakeIcon(const IconResource& resource) {
  constexpr int32_t kMaxSide = 256;
  // Only sizes from 1 to 256 on each side are accepted; any other size gives null.
  if (resource.width <= 0 || resource.height <= 0 || resource.width > kMaxSide || resource.height > kMaxSide) {
    return nullptr;
  }
  std::array<uint32_t, 256> colours{};  // transparent unless named
  for (const IconPaletteEntry& entry : resource.palette) {
    // A key that appears twice in the palette keeps its later colour.
    colours[static_cast<unsigned char>(entry.key)] = entry.argb;
  }
  std::vector<uint32_t> argb(static_cast<size_t>(resource.width) * static_cast<size_t>(resource.height), 0);
  // Missing or short rows leave transparent pixels, and characters beyond the width are ignored.
  for (int32_t y = 0; y < resource.height && static_cast<size_t>(y) < resource.rows.size(); ++y) {
    const std::string_view row = resource.rows[static_cast<size_t>(y)];
    for (int32_t x = 0; x < resource.width && static_cast<size_t>(x) < row.size(); ++x) {
      argb[static_cast<size_t>(y) * static_cast<size_t>(resource.width) + static_cast<size_t>(x)] =
          colours[static_cast<unsigned char>(row[static_cast<size_t>(x)])];
    }
  }
  return std::make_unique<Icon>(resource.width, resource.height, std::move(argb));
}
