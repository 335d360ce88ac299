#include "card_check.h"

#include <brellin.h>
#include <kestrom.h>

#include "card_images.h"
#include "card_match.h"

namespace fcc::agent {

CheckOutcome CardChecker::check(std::span<const uint8_t> cardFile, const std::string& cardName, int32_t layout,
                                const imageio::GreyImage& live) {
    const imageio::GreyImage card = imageio::decodeGreyImage(cardFile, cardName);
    const auto origin = kestrom::cardWindowOrigin(layout);
    if (!origin) throw imageio::ImageError("layout " + std::to_string(layout) + " does not exist (1 to 4)");
    if (card.width < origin->column + KESTROM_CARD_WINDOW_WIDTH || card.height < origin->row + KESTROM_CARD_WINDOW_HEIGHT)
        throw imageio::ImageError(cardName + ": a card scan of " + std::to_string(card.width) + "x" +
                                  std::to_string(card.height) + " has no room for the window of layout " +
                                  std::to_string(layout));
    CheckOutcome outcome;
    outcome.cardWindow.resize(static_cast<std::size_t>(KESTROM_CARD_WINDOW_WIDTH) * KESTROM_CARD_WINDOW_HEIGHT);
    for (int32_t y = 0; y < KESTROM_CARD_WINDOW_HEIGHT; ++y)
        for (int32_t x = 0; x < KESTROM_CARD_WINDOW_WIDTH; ++x)
            outcome.cardWindow[static_cast<std::size_t>(y) * KESTROM_CARD_WINDOW_WIDTH + static_cast<std::size_t>(x)] =
                card.at(origin->column + x, origin->row + y);
    const std::lock_guard lock(engine_);
    outcome.status = kestrom::matchCard(live.pixels.data(), outcome.cardWindow.data(), KESTROM_CARD_WINDOW,
                                        &outcome.score, &CompareLiveFPwithIDCardFP600);
    return outcome;
}

}  // namespace fcc::agent
