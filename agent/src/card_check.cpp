/*
 * Decodes a card scan from memory under a pixel cap, runs the card check against the live grey
 * image, and copies the status, score and compared window into the outcome.
 */
#include "card_check.h"

#include <kestrom.h>

#include "cardcheck/card_check.h"
#include "imaging/card_scan.h"

namespace fcc::agent {

CheckOutcome checkCard(std::span<const uint8_t> cardFile, const std::string& cardName, int32_t layout,
                       const imageio::GreyImage& live) {
    imageio::ReadLimits limits;
    limits.maxPixels = kMaxCardPixels;
    const imageio::ColourImage card = imageio::readCardScan(cardFile, cardName, limits);
    CheckOutcome outcome;
    try {
        cardcheck::CardCheckResult result = cardcheck::runCardCheck(card, layout, live);
        outcome.status = result.status;
        outcome.score = result.score;
        outcome.cardWindow = std::move(result.cardWindow);
    } catch (const imageio::ImageError& e) {
        // The check's errors are rethrown with the card's name in front; errors from readCardScan
        // above pass through as they are.
        throw imageio::ImageError(cardName + ": " + e.what());
    }
    return outcome;
}

}  // namespace fcc::agent
