// The card match: enlarge the card image and ask the engine.
#pragma once

#include <cstdint>
#include <vector>

#include "brellin.h"

namespace kestrom {

inline constexpr int32_t kCardImageWidth = 520;
inline constexpr int32_t kCardImageHeight = 588;
inline constexpr int32_t kMatchThreshold = 1600; // a raw score above it is a match

// The engine's comparison of a live image with a 600 dpi card image.
using CompareCard600 = int32_t(BRELLIN_CALL *)(const uint8_t *live, const uint8_t *card, int32_t liveWidth,
                                   int32_t liveHeight, int32_t cardWidth, int32_t cardHeight,
                                   int32_t *score);

// The 520 x 588 engine image of a card: type 3 doubles a 260 x 294 window,
// type 6 copies a 520 x 588 image, any other type gives an all-black image.
std::vector<uint8_t> buildCardImage(const uint8_t *card, int32_t cardType);

// The match status of an engine result: 0 (match), 13 or 14.
int32_t matchStatus(int32_t engineStatus, int32_t score);

// Compares live with card through compare; score (may be null) receives the
// raw score that compare wrote, or 0 when compare is not called (11, 12).
// Statuses: 0, 11, 12, 13, 14.
int32_t matchCard(const uint8_t *live, const uint8_t *card, int32_t cardType, int32_t *score,
                  CompareCard600 compare);

} // namespace kestrom
