#include "engine.h"

#include <array>
#include <span>

#include "card_images.h"
#include "grade.h"
#include "match/matcher.h"

namespace brellin {

namespace {

constexpr int32_t kEngineResolution = 500;

using TemplateSlot = std::array<uint8_t, kTemplateSlotSize>;

// The caller's bytes as a span of the claimed size; empty for a null
// pointer or a size that is not positive (the preparation paths then refuse
// the image before reading it).
std::span<const uint8_t> pixelsOf(ImageRef image) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return {};
    }
    return {image.pixels,
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)};
}

void zero(std::initializer_list<int32_t*> results) {
    for (int32_t* result : results) {
        if (result != nullptr) {
            *result = 0;
        }
    }
}

bool anyNull(std::initializer_list<int32_t*> results) {
    for (const int32_t* result : results) {
        if (result == nullptr) {
            return true;
        }
    }
    return false;
}

// The live image in its own bracket (template size 400). True on success.
bool liveTemplate(Engine& engine, ImageRef live, TemplateSlot& slot) {
    bool made = false;
    if (configureSession(engine.session, live.width, live.height, kEngineResolution,
                         kLiveTemplateSize) == 0) {
        int32_t length = 0;
        made = engine.context.extract(engine.session, pixelsOf(live), slot, length) == 0;
    }
    releaseSession(engine.session);
    return made;
}

std::span<const uint8_t> cardRecord(const TemplateSlot& slot) { return slot; }
std::span<const uint8_t> liveRecord(const TemplateSlot& slot) {
    return std::span<const uint8_t>(slot).first(kLiveTemplateSize);
}

}  // namespace

int32_t compareThree(Engine& engine, ImageRef live, ImageRef card1, ImageRef card2,
                     int32_t* grade1, int32_t* grade2, int32_t* grade3) {
    zero({grade1, grade2, grade3});
    if (anyNull({grade1, grade2, grade3})) {
        return kCardFailed;
    }
    TemplateSlot card1Slot{};
    TemplateSlot card2Slot{};
    TemplateSlot liveSlot{};
    if (cardTemplate(engine.session, engine.context, pixelsOf(card1), card1.width, card1.height,
                     card1Slot) != 0) {
        return kCardFailed;
    }
    if (cardTemplate(engine.session, engine.context, pixelsOf(card2), card2.width, card2.height,
                     card2Slot) != 0) {
        return kCard2Failed;
    }
    if (!liveTemplate(engine, live, liveSlot)) {
        return kLiveFailed;
    }
    const MatchResult cards = matchTemplates(cardRecord(card2Slot), cardRecord(card1Slot));
    if (cards.status != 0) {
        return kMatchCardsFailed;
    }
    *grade1 = scoreGrade(cards.score);
    const MatchResult first = matchTemplates(cardRecord(card1Slot), liveRecord(liveSlot));
    if (first.status != 0) {
        return kMatchCard1Failed;
    }
    *grade2 = scoreGrade(first.score);
    const MatchResult second = matchTemplates(cardRecord(card2Slot), liveRecord(liveSlot));
    if (second.status != 0) {
        return kMatchCard2Failed;
    }
    *grade3 = scoreGrade(second.score);
    return 0;
}

int32_t compareWithCard(Engine& engine, ImageRef live, ImageRef card, int32_t* grade) {
    zero({grade});
    if (grade == nullptr) {
        return kCardFailed;
    }
    TemplateSlot cardSlot{};
    TemplateSlot liveSlot{};
    if (cardTemplate(engine.session, engine.context, pixelsOf(card), card.width, card.height,
                     cardSlot) != 0) {
        return kCardFailed;
    }
    if (!liveTemplate(engine, live, liveSlot)) {
        return kLiveFailed;
    }
    const MatchResult result = matchTemplates(cardRecord(cardSlot), liveRecord(liveSlot));
    if (result.status != 0) {
        return kMatchFailed;
    }
    *grade = scoreGrade(result.score);
    return 0;
}

int32_t compareWithCard600(Engine& engine, ImageRef live, ImageRef card, int32_t* score) {
    zero({score});
    if (score == nullptr) {
        return kCardFailed;
    }
    TemplateSlot cardSlot{};
    TemplateSlot liveSlot{};
    if (cardTemplate600(engine.session, engine.context, pixelsOf(card), card.width, card.height,
                        cardSlot) != 0) {
        return kCardFailed;
    }
    if (!liveTemplate(engine, live, liveSlot)) {
        return kLiveFailed;
    }
    const MatchResult result = matchTemplates(cardRecord(cardSlot), liveRecord(liveSlot));
    if (result.status != 0) {
        return kMatchFailed;
    }
    *score = result.score;
    return 0;
}

}  // namespace brellin
