// GetFinger8BitFromID24Bit300Dpi with arbitrary raster sizes and layouts.
// The raster is exactly width x height x 3 bytes whenever the window could
// lie inside it; sizes too small for any window (zero, negative, narrow or
// short, however large the other side) get a 3-byte raster that the bridge
// must not read.
#include <algorithm>
#include <vector>

#include "harness.h"
#include "kestrom.h"

namespace fcc::fuzz {

namespace {

constexpr std::string_view kTarget = "GetFinger8BitFromID24Bit300Dpi";
constexpr int64_t kMaxRasterBytes = int64_t{4} << 20;
constexpr std::size_t kWindowBytes =
    std::size_t{KESTROM_CARD_WINDOW_WIDTH} * KESTROM_CARD_WINDOW_HEIGHT;

}  // namespace

void fuzzCardWindow(Input input) {
    InputReader reader(input);
    const int32_t width = reader.i32();
    const int32_t height = reader.i32();
    const int32_t layout = reader.i32();

    const bool windowMayFit =
        width >= KESTROM_CARD_WINDOW_WIDTH && height >= KESTROM_CARD_WINDOW_HEIGHT;
    const int64_t rasterPixels = windowMayFit ? int64_t{width} * height : 1;
    if (rasterPixels > kMaxRasterBytes / 3) {
        return;  // a real raster of that size: too slow to fuzz
    }
    std::vector<uint8_t> raster(static_cast<std::size_t>(rasterPixels) * 3);
    fillRepeating(raster, reader.rest());
    std::vector<uint8_t> target(kWindowBytes, 0);
    GetFinger8BitFromID24Bit300Dpi(raster.data(), target.data(), width, height, layout);

    const bool knownLayout = layout >= 1 && layout <= 4;
    const bool allWhite =
        std::all_of(target.begin(), target.end(), [](uint8_t b) { return b == 255; });
    if ((!knownLayout || !windowMayFit) && !allWhite) {
        contractBroken(kTarget, "no window to cut, but the target is not white");
    }
    GetFinger8BitFromID24Bit300Dpi(nullptr, target.data(), width, height, layout);
    GetFinger8BitFromID24Bit300Dpi(raster.data(), nullptr, width, height, layout);
}

}  // namespace fcc::fuzz
