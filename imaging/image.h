// Image files for the command-line tools: every supported format is read
// into one 8-bit grey raster (rows top to bottom, no padding, 0 = black).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fcc::imageio {

// A grey raster as the engine takes it: width x height bytes.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int32_t x, int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// A colour raster: width x height pixels of 3 bytes (red, green, blue).
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

struct RasterSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const RasterSize&, const RasterSize&) = default;
};

// Every reading and writing failure: the message names the file and the reason.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Largest side accepted from a file, whatever the pixel budget (it keeps
// every row and raster size well inside 32-bit arithmetic).
inline constexpr int32_t kMaxSide = 16384;

inline constexpr int64_t kDefaultPixelBudget = 40'000'000;  // 40 megapixels

// What one file may cost: checked from the header, before anything is
// allocated or decoded. Every reader learns the size from its header and
// refuses an image with more than maxPixels pixels, a side beyond kMaxSide,
// any other size than exactSize when that is set, and (uncompressed formats)
// more pixels than the file has bytes for. The memory of one decode is then
// bounded by the budget (README: Image files).
struct ReadLimits {
    int64_t maxPixels = kDefaultPixelBudget;  // width x height at most this
    std::optional<RasterSize> exactSize;      // when set, any other size is refused from the header
};

// "248x292" -> {248, 292}; throws ImageError on anything else.
RasterSize parseSize(std::string_view text);

// Reads BMP (8 and 24 bit, uncompressed), PGM/PPM (P5, P2, P6), PNG or TIFF,
// recognised by their first bytes. With rawSize the file is taken as bare
// grey bytes of that size instead, whatever it starts with. limits are
// checked from the header, before the pixels are allocated or decoded.
GreyImage readGreyImage(const std::filesystem::path& path, std::optional<RasterSize> rawSize = std::nullopt,
                        const ReadLimits& limits = {});
// The same for bytes already in memory; name is used in messages.
GreyImage decodeGreyImage(std::span<const uint8_t> bytes, std::string_view name,
                          std::optional<RasterSize> rawSize = std::nullopt, const ReadLimits& limits = {});

// The check every reader makes from its header: throws ImageError naming the
// file and the size when width x height is empty, beyond kMaxSide, beyond
// limits.maxPixels or not limits.exactSize.
void checkImageSize(int64_t width, int64_t height, std::string_view name, const ReadLimits& limits);

// Colour to grey, the one place where it happens: (r + g + b) / 3,
// truncated, as the scanner bridge converts a card scan.
uint8_t greyOf(uint8_t red, uint8_t green, uint8_t blue);
GreyImage toGrey(const RgbImage& image);

// Layout of a BMP file as a host program checks it before handing the file
// to the bridge.
struct BmpInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t dataOffset = 0;
    uint64_t fileSize = 0;
};
BmpInfo readBmpInfo(const std::filesystem::path& path);

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Writers. PGM is binary with the header exactly "P5\nW H\n255\n".
std::vector<uint8_t> encodePgm(int32_t width, int32_t height, std::span<const uint8_t> pixels);
void writePgm(const std::filesystem::path& path, const GreyImage& image);
void writePgm(const std::filesystem::path& path, int32_t width, int32_t height,
              std::span<const uint8_t> pixels);
void writePng(const std::filesystem::path& path, const GreyImage& image);
void writeBmp8(const std::filesystem::path& path, const GreyImage& image);
void writeBmp24(const std::filesystem::path& path, const RgbImage& image);

}  // namespace fcc::imageio
