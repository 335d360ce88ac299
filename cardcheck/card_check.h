// The card check as a host program of the bridge makes it: the fingerprint
// window of a card layout is cut out of the card scan and matched with a
// live image. Shared by `kestrom check` and the check agent.
#pragma once

#include <kestrom.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/card_scan.h"
#include "imaging/image.h"

namespace fcc::cardcheck {

// status: the bridge's status of Finger_Match (0 match, 13 no match, other
// failures as the bridge reports them); score: its raw score; cardWindow:
// the 260 x 294 grey window that was compared.
struct CardCheckResult {
    int32_t status = 0;
    int32_t score = 0;
    std::vector<uint8_t> cardWindow;
};

// Cuts the 260 x 294 window of layout 1 to 4 out of card (through
// GetFinger8BitFromID24Bit300Dpi) and matches live with it (Finger_Match,
// card type 3). Throws ImageError when the card scan has no room for the
// layout's window or live is not 248 x 292, std::out_of_range for a layout
// other than 1 to 4.
// The limits the card check reads its live image with: any size but
// 248 x 292 is refused from the file's header, before its pixels are read.
inline imageio::ReadLimits liveImageLimits() {
    imageio::ReadLimits limits;
    limits.exactSize = imageio::RasterSize{KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT};
    return limits;
}

CardCheckResult runCardCheck(const imageio::ColourImage& card, int32_t layout, const imageio::GreyImage& live);

// The live image of a check from a file, as `kestrom check --live` reads it:
// any grey image the tools read; a ".raw" file is bare bytes of 248 x 292
// unless liveSize ("WxH") names another size. Throws ImageError naming the
// file when it is unreadable or its image is not 248 x 292.
imageio::GreyImage readLiveImageFile(const std::string& path, std::optional<std::string> liveSize = std::nullopt);

}  // namespace fcc::cardcheck
