// The five C exports over the internal engine API. Each calling thread has
// an engine of its own (session and extraction context), made on its first
// call and freed when the thread ends; every call configures, extracts and
// releases within itself, so no state passes from one call to the next and
// calls on different threads share nothing that changes.
#include "brellin.h"
#include "engine.h"

namespace {

brellin::Engine& threadEngine() {
    thread_local brellin::Engine engine;
    return engine;
}

constexpr int32_t kLiveWidth = 248;
constexpr int32_t kLiveHeight = 292;
constexpr int32_t kLiveWidth2 = 260;
constexpr int32_t kLiveHeight2 = 300;

}  // namespace

extern "C" {

BRELLIN_API int32_t BRELLIN_CALL Compare3FP(const uint8_t* live, const uint8_t* card1, int32_t card1Width,
                               int32_t card1Height, const uint8_t* card2, int32_t card2Width,
                               int32_t card2Height, int32_t* grade1, int32_t* grade2,
                               int32_t* grade3) {
    return brellin::compareThree(threadEngine(), {live, kLiveWidth, kLiveHeight},
                                 {card1, card1Width, card1Height},
                                 {card2, card2Width, card2Height}, grade1, grade2, grade3);
}

BRELLIN_API int32_t BRELLIN_CALL Compare3FP2(const uint8_t* live, const uint8_t* card1, int32_t card1Width,
                                int32_t card1Height, const uint8_t* card2, int32_t card2Width,
                                int32_t card2Height, int32_t* grade1, int32_t* grade2,
                                int32_t* grade3) {
    return brellin::compareThree(threadEngine(), {live, kLiveWidth2, kLiveHeight2},
                                 {card1, card1Width, card1Height},
                                 {card2, card2Width, card2Height}, grade1, grade2, grade3);
}

BRELLIN_API int32_t BRELLIN_CALL CompareLiveFPwithIDCardFP(const uint8_t* live, const uint8_t* card,
                                              int32_t cardWidth, int32_t cardHeight,
                                              int32_t* grade) {
    return brellin::compareWithCard(threadEngine(), {live, kLiveWidth, kLiveHeight},
                                    {card, cardWidth, cardHeight}, grade);
}

BRELLIN_API int32_t BRELLIN_CALL CompareLiveFPwithIDCardFP2(const uint8_t* live, const uint8_t* card,
                                               int32_t cardWidth, int32_t cardHeight,
                                               int32_t* grade) {
    return brellin::compareWithCard(threadEngine(), {live, kLiveWidth2, kLiveHeight2},
                                    {card, cardWidth, cardHeight}, grade);
}

BRELLIN_API int32_t BRELLIN_CALL CompareLiveFPwithIDCardFP600(const uint8_t* live, const uint8_t* card,
                                                 int32_t liveWidth, int32_t liveHeight,
                                                 int32_t cardWidth, int32_t cardHeight,
                                                 int32_t* score) {
    return brellin::compareWithCard600(threadEngine(), {live, liveWidth, liveHeight},
                                       {card, cardWidth, cardHeight}, score);
}

}  // extern "C"
