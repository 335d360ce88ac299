// The card check as `kestrom check` runs it, on files received in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fcc::agent {

// The largest card scan the agent decodes, refused from its header beyond:
// an A4 page scanned at 300 dpi (the resolution the layouts' windows are
// placed for) is 8.7 megapixels. It bounds the memory of one check.
inline constexpr int64_t kMaxCardPixels = 9'000'000;

struct CheckOutcome {
    int32_t status = 0;
    int32_t score = 0;
    std::vector<uint8_t> cardWindow;  // the 260 x 294 grey window compared, for the page
};

// Reads the card scan by its content and runs the card check. Throws
// imageio::ImageError (naming cardName) when the card scan cannot be read, is
// over kMaxCardPixels or has no room for the layout's window. Safe from any number of threads.
CheckOutcome checkCard(std::span<const uint8_t> cardFile, const std::string& cardName, int32_t layout,
                       const imageio::GreyImage& live);

}  // namespace fcc::agent
