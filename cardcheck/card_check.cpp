/*
 * Matches a live fingerprint against the fingerprint window of a scanned ID card. runCardCheck
 * checks the layout number, the card raster against its size, that the layout's window fits in the
 * scan and that the live image is 248 x 292. It then cuts the grey window out with
 * GetFinger8BitFromID24Bit300Dpi and passes it to Finger_Match as a card window. readLiveImageFile
 * loads the live image for that call and refuses any other size.
 */
#include "card_check.h"

#include <kestrom.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include "common/cli/utf8_path.h"

namespace fcc::cardcheck {
namespace {

struct WindowOrigin {
    int32_t column;
    int32_t row;
};
// Where each card layout holds its fingerprint window, in the 300 dpi scan.
constexpr std::array<WindowOrigin, 4> kWindowOrigins{{{700, 710}, {66, 922}, {700, 68}, {66, 280}}};

}  // namespace

CardCheckResult runCardCheck(const imageio::ColourImage& card, int32_t layout, const imageio::GreyImage& live) {
    // Checked before indexing kWindowOrigins, so layout 0 or 5 throws instead of reading outside
    // the array.
    if (layout < 1 || layout > static_cast<int32_t>(kWindowOrigins.size()))
        throw std::out_of_range("card layout " + std::to_string(layout) + " does not exist (1 to 4)");
    const WindowOrigin origin = kWindowOrigins[static_cast<std::size_t>(layout - 1)];
    // Three bytes per pixel, multiplied in size_t: a 400 x 600 scan must hold 720000 bytes.
    const auto expectedBytes = 3 * static_cast<std::size_t>(card.width) * static_cast<std::size_t>(card.height);
    if (card.width <= 0 || card.height <= 0 || card.rgb.size() != expectedBytes)
        throw imageio::ImageError("the card scan's raster does not match its size");
    // The window must fit from its origin: layout 1 needs a scan of at least 960 x 1004 (700 + 260
    // wide, 710 + 294 high).
    if (card.width < origin.column + KESTROM_CARD_WINDOW_WIDTH || card.height < origin.row + KESTROM_CARD_WINDOW_HEIGHT)
        throw imageio::ImageError("a card scan of " + std::to_string(card.width) + "x" + std::to_string(card.height) +
                                  " has no room for the window of layout " + std::to_string(layout));
    // The buffer length is checked too, since the bridge reads exactly KESTROM_SCAN_BYTES from the
    // pointer.
    if (live.width != KESTROM_SCAN_WIDTH || live.height != KESTROM_SCAN_HEIGHT ||
        live.pixels.size() != static_cast<std::size_t>(KESTROM_SCAN_BYTES))
        throw imageio::ImageError("the live image must be 248x292, this one is " + std::to_string(live.width) + "x" +
                                  std::to_string(live.height));

    CardCheckResult result;
    // The window is sized before the call because the bridge writes into the buffer it is given.
    result.cardWindow.resize(static_cast<std::size_t>(KESTROM_CARD_WINDOW_WIDTH) * KESTROM_CARD_WINDOW_HEIGHT);
    GetFinger8BitFromID24Bit300Dpi(card.rgb.data(), result.cardWindow.data(), card.width, card.height, layout);
    // The score is written through the pointer; result.status carries the bridge's own status
    // unchanged.
    result.status = Finger_Match(live.pixels.data(), result.cardWindow.data(), KESTROM_CARD_WINDOW, &result.score);
    return result;
}

imageio::GreyImage readLiveImageFile(const std::string& path, std::optional<std::string> liveSize) {
    // Only a ".raw" extension gets the default size, and the comparison is exact, so ".RAW" does
    // not. Other formats take their size from their header.
    if (!liveSize && cli::pathFromUtf8(path).extension() == ".raw") liveSize = "248x292";
    std::optional<imageio::RasterSize> rawSize;
    if (liveSize) rawSize = imageio::parseSize(*liveSize);
    imageio::GreyImage live = imageio::readGreyImage(cli::pathFromUtf8(path), rawSize, liveImageLimits());
    // Repeats the size rule so the error message names the file.
    if (live.width != KESTROM_SCAN_WIDTH || live.height != KESTROM_SCAN_HEIGHT)
        throw imageio::ImageError(path + ": the live image must be 248x292, this one is " +
                                  std::to_string(live.width) + "x" + std::to_string(live.height));
    return live;
}

}  // namespace fcc::cardcheck
