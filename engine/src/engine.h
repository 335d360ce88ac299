// The comparisons behind the C exports, over an explicit engine object: the
// session and the extraction context that every bracket of a comparison
// uses in turn. One Engine serves one call at a time; the export layer keeps
// one per calling thread.
#pragma once

#include <cstdint>

#include "extract/driver.h"
#include "heap_alignment.h"
#include "session.h"

namespace brellin {

struct Engine {
    EngineSession session;
    ExtractionContext context;
};

// An image as the exports receive it: a caller's pointer (possibly null) and
// the size the caller claims for it.
struct ImageRef {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Export statuses (see brellin.h).
inline constexpr int32_t kCardFailed = 200;
inline constexpr int32_t kCard2Failed = 201;
inline constexpr int32_t kLiveFailed = 202;
inline constexpr int32_t kMatchCardsFailed = 300;
inline constexpr int32_t kMatchCard1Failed = 301;
inline constexpr int32_t kMatchCard2Failed = 302;
inline constexpr int32_t kMatchFailed = 303;

inline constexpr int32_t kLiveTemplateSize = 400;
inline constexpr int32_t kTemplateSlotSize = 600;

// Card 1 and card 2 with cardTemplate, the live image in its own bracket,
// then grade1 = card 2 against card 1, grade2 = card 1 against live,
// grade3 = card 2 against live. Results are zeroed first; a null result
// pointer fails the call with 200 before any work.
int32_t compareThree(Engine& engine, ImageRef live, ImageRef card1, ImageRef card2,
                     int32_t* grade1, int32_t* grade2, int32_t* grade3);

// grade = card (cardTemplate) against live.
int32_t compareWithCard(Engine& engine, ImageRef live, ImageRef card, int32_t* grade);

// score = raw score of the card (cardTemplate600) against live.
int32_t compareWithCard600(Engine& engine, ImageRef live, ImageRef card, int32_t* score);

}  // namespace brellin
