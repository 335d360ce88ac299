// Good comparisons over the shipped samples (the card holder's live scan and
// the window of his card), through the exports of both libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fcc::fuzz {

struct GoodImages {
    std::vector<uint8_t> live;        // 248 x 292, the holder
    std::vector<uint8_t> otherLive;   // 248 x 292, someone else
    std::vector<uint8_t> cardWindow;  // 260 x 294, cut from the card scan
    std::vector<uint8_t> card600;     // 520 x 588, the window doubled
};

// Reads samples/ under sourceDir; throws std::runtime_error when it cannot.
GoodImages loadGoodImages(const std::string& sourceDir);

// Every result of a fixed set of comparisons, one line per export call.
std::string runGoodComparisons(const GoodImages& images);

}  // namespace fcc::fuzz
