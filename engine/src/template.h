// The minutia template: a fixed-size little-endian byte record (256, 400 or
// 600 bytes) with a 32-byte header and 4-byte minutia entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brellin {

inline constexpr int32_t kMaxTemplateSize = 600;
inline constexpr std::size_t kTemplateHeaderSize = 32;
inline constexpr std::size_t kMinutiaEntrySize = 4;

// Header byte offsets.
inline constexpr std::size_t kMinutiaCountOffset = 13;
inline constexpr std::size_t kCentreXOffset = 14;
inline constexpr std::size_t kCentreYOffset = 16;
inline constexpr std::size_t kImageQualityOffset = 18;
inline constexpr std::size_t kMinutiaLimitOffset = 19;
inline constexpr std::size_t kTemplateFlagsOffset = 20;

// One minutia as extraction produces it and the encoding stores it:
// coordinates in pixels from the image centre (x right, y down), direction in
// 128ths of a turn, ending = ridge ending (else bifurcation).
struct Minutia {
    int32_t x = 0;
    int32_t y = 0;
    int32_t direction = 0;
    bool ending = false;

    friend bool operator==(const Minutia&, const Minutia&) = default;
};

// The minutiae limit that belongs to a template size (62, 80 or 140).
int32_t minutiaLimitFor(int32_t templateSize);

// Byte offset of entry k in a template of the given size (the 256-byte form
// places entries 56.. inside the header).
std::size_t entryOffset(int32_t templateSize, int32_t k);

void encodeMinutia(const Minutia& m, uint8_t* entry);
Minutia decodeMinutia(const uint8_t* entry);

// Writes a whole template into record (templateSize bytes, zeroed first):
// count, centre, limit and entries in the given order. The entries are
// stored as given; at most minutiaLimitFor(templateSize) of them.
void encodeTemplate(std::span<uint8_t> record, int32_t templateSize, int32_t centreX,
                    int32_t centreY, std::span<const Minutia> minutiae);

}  // namespace brellin
