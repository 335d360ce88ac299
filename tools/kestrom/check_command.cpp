// kestrom check: cuts the card window out of a card scan and matches it with
// a live image, as a host program of the bridge does.
#include <kestrom.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "imageio/image.h"

namespace fs = std::filesystem;

namespace fcc::kestromtool {

using cli::kExitError;
using cli::kExitOk;
using cli::kExitRefused;

namespace {

struct CardLayout {
    int32_t column;
    int32_t row;
};
constexpr CardLayout kLayouts[] = {{700, 710}, {66, 922}, {700, 68}, {66, 280}};

// The checks a host program makes before handing a file to Convert24BmpToRaw,
// which trusts the file's header.
imageio::BmpInfo checkCardFile(const std::string& path) {
    const imageio::BmpInfo info = imageio::readBmpInfo(path);
    if (info.bitsPerPixel != 24 || info.compression != 0)
        throw imageio::ImageError(path + ": the card scan must be an uncompressed 24-bit BMP (this one has " +
                                  std::to_string(info.bitsPerPixel) + " bits per pixel, compression " +
                                  std::to_string(info.compression) + ")");
    if (info.dataOffset != 54)
        throw imageio::ImageError(path + ": the card scan's pixels must follow its 54 header bytes");
    if (info.width <= 0 || info.height <= 0 || info.width > imageio::kMaxSide || info.height > imageio::kMaxSide)
        throw imageio::ImageError(path + ": unsupported card scan size " + std::to_string(info.width) + "x" +
                                  std::to_string(info.height));
    const uint64_t stride = ((24ull * static_cast<uint64_t>(info.width) + 31) / 32) * 4;
    if (info.fileSize < 54 + stride * static_cast<uint64_t>(info.height))
        throw imageio::ImageError(path + ": the card scan's pixel data is cut short");
    return info;
}

}  // namespace

int runCheck(const cli::Arguments& args) {
    if (!args.positional().empty()) throw cli::UsageError("unexpected argument " + args.positional()[0]);
    const std::string cardPath = args.required("--card");
    const std::string livePath = args.required("--live");
    const auto layout = static_cast<int32_t>(args.number("--layout", 0, 1, 4));
    if (!args.has("--layout")) throw cli::UsageError("option --layout is required");

    const imageio::BmpInfo card = checkCardFile(cardPath);
    const CardLayout window = kLayouts[layout - 1];
    if (card.width < window.column + KESTROM_CARD_WINDOW_WIDTH || card.height < window.row + KESTROM_CARD_WINDOW_HEIGHT)
        throw imageio::ImageError(cardPath + ": a card scan of " + std::to_string(card.width) + "x" +
                                  std::to_string(card.height) + " has no room for the window of layout " +
                                  std::to_string(layout));

    std::optional<std::string> liveSize = args.value("--live-size");
    if (!liveSize && fs::path(livePath).extension() == ".raw") liveSize = "248x292";
    const imageio::GreyImage live = cli::loadImage(livePath, liveSize);
    if (live.width != KESTROM_SCAN_WIDTH || live.height != KESTROM_SCAN_HEIGHT)
        throw imageio::ImageError(livePath + ": the live image must be 248x292, this one is " +
                                  std::to_string(live.width) + "x" + std::to_string(live.height));

    std::vector<uint8_t> raster(3 * static_cast<std::size_t>(card.width) * static_cast<std::size_t>(card.height));
    Convert24BmpToRaw(cardPath.c_str(), raster.data());
    std::vector<uint8_t> cardWindow(static_cast<std::size_t>(KESTROM_CARD_WINDOW_WIDTH) * KESTROM_CARD_WINDOW_HEIGHT);
    GetFinger8BitFromID24Bit300Dpi(raster.data(), cardWindow.data(), card.width, card.height, layout);
    int32_t score = 0;
    const int32_t status = Finger_Match(live.pixels.data(), cardWindow.data(), KESTROM_CARD_WINDOW, &score);
    std::printf("%s score=%d\n", Finger_Error(status), score);
    if (status == KESTROM_SUCCESS) return kExitOk;
    if (status == KESTROM_FINGER_MATCH_FAIL) return kExitRefused;
    std::fprintf(stderr, "kestrom check: the card check failed with status %d (%s)\n", status, Finger_Error(status));
    return kExitError;
}

}  // namespace fcc::kestromtool
