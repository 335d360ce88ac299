/*
 * Builds a card image at the engine's 520 x 588 size and turns the engine's verdict into a bridge
 * status. matchCard checks the pointers, builds the image with buildCardImage, calls the given
 * compare function and maps its result with matchStatus.
 */
#include "card_match.h"

#include <cstring>

#include "card_images.h"
#include "kestrom.h"

namespace kestrom {

// Keeps the public header's window sizes equal to the cutter's, so a window from cutCardWindow is
// exactly a type-3 card.
static_assert(KESTROM_CARD_WINDOW_BYTES == kCardWindowWidth * kCardWindowHeight);
static_assert(KESTROM_CARD_WINDOW_WIDTH == kCardWindowWidth && KESTROM_CARD_WINDOW_HEIGHT == kCardWindowHeight);

namespace {
constexpr int32_t kEngineOk = 0;
constexpr int32_t kEngineMatchFailed = 303;
} // namespace

std::vector<uint8_t> buildCardImage(const uint8_t *card, int32_t cardType) {
    std::vector<uint8_t> image(static_cast<size_t>(kCardImageWidth) * kCardImageHeight, 0);
    if (cardType == KESTROM_CARD_WINDOW) {
        for (int32_t y = 0; y < kCardWindowHeight; ++y) {
            for (int32_t x = 0; x < kCardWindowWidth; ++x) {
                const uint8_t value = card[static_cast<size_t>(y) * kCardWindowWidth + x];
                // Each card pixel fills a 2 x 2 block. For example, card pixel (1, 3) lands in
                // image rows 2 and 3, columns 6 and 7.
                uint8_t *top = image.data() + static_cast<size_t>(2 * y) * kCardImageWidth + 2 * x;
                uint8_t *bottom = top + kCardImageWidth;
                top[0] = top[1] = bottom[0] = bottom[1] = value;
            }
        }
    } else if (cardType == KESTROM_CARD_600DPI) {
        std::memcpy(image.data(), card, image.size());
    }
    return image;
}

int32_t matchStatus(int32_t engineStatus, int32_t score) {
    if (engineStatus == kEngineOk) {
        // The score must be strictly above the threshold, so a score of exactly 1600 is a failed
        // match.
        return score > kMatchThreshold ? KESTROM_SUCCESS : KESTROM_FINGER_MATCH_FAIL;
    }
    if (engineStatus == kEngineMatchFailed) {
        return KESTROM_FINGER_MATCH_FAIL;
    }
    return KESTROM_FINGER_SCAN_FAIL;
}

int32_t matchCard(const uint8_t *live, const uint8_t *card, int32_t cardType, int32_t *score,
                  CompareCard600 compare) {
    if (score != nullptr) {
        *score = 0;
    }
    // Card is checked before live, so two null pointers give 11.
    if (card == nullptr) {
        return KESTROM_IDCARD_FINGER_NOT_FOUND;
    }
    if (live == nullptr) {
        return KESTROM_FINGER_DATA_NOT_FOUND;
    }
    const std::vector<uint8_t> image = buildCardImage(card, cardType);
    int32_t raw = 0;
    const int32_t engineStatus = compare(live, image.data(), KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT,
                                         kCardImageWidth, kCardImageHeight, &raw);
    if (score != nullptr) {
        *score = raw;
    }
    return matchStatus(engineStatus, raw);
}

} // namespace kestrom
