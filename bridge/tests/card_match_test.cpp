// The card match: pixel doubling, the engine call and the status mapping,
// through a stand-in for the engine's comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "card_match.h"

namespace {

// Holds what the last call of fakeCompare received and what it should answer. It is a global
// because the engine call is a plain function pointer that cannot carry captured state.
struct EngineCall {
    int32_t status = 0;
    int32_t score = 0;
    int calls = 0;
    // Live width, live height, card width and card height, in the order the engine call takes
    // them.
    int32_t sizes[4]{};
    std::vector<uint8_t> card;
    // Only the pointer is kept, so a test can check that the caller's own live buffer reaches the
    // engine.
    const uint8_t *live = nullptr;
};
EngineCall g_engine;

// Stands in for the engine: it counts the call, records its arguments, copies cardWidth *
// cardHeight card bytes, and answers with the scripted score and status.
int32_t BRELLIN_CALL fakeCompare(const uint8_t *live, const uint8_t *card, int32_t liveWidth, int32_t liveHeight,
                    int32_t cardWidth, int32_t cardHeight, int32_t *score) {
    ++g_engine.calls;
    g_engine.live = live;
    g_engine.sizes[0] = liveWidth;
    g_engine.sizes[1] = liveHeight;
    g_engine.sizes[2] = cardWidth;
    g_engine.sizes[3] = cardHeight;
    g_engine.card.assign(card, card + static_cast<size_t>(cardWidth) * cardHeight);
    *score = g_engine.score;
    return g_engine.status;
}

class CardMatchTest : public ::testing::Test {
protected:
    // Clears the scripted answer and the recorded call so no case sees an earlier test's values.
    void SetUp() override { g_engine = EngineCall{}; }
    // Live scans are 248 x 292 and card windows are 260 x 294, both mid-grey (128) so that written
    // pixels stand out.
    std::vector<uint8_t> live_ = std::vector<uint8_t>(248 * 292, 128);
    std::vector<uint8_t> window_ = std::vector<uint8_t>(260 * 294, 128);
};

TEST_F(CardMatchTest, MissingImagesAreReportedCardFirstWithScoreZero) {
    struct Case {
        const uint8_t *live;
        const uint8_t *card;
        int32_t status;
    };
    // The card is checked before the live image. With both missing, the card's status 11 wins, and
    // 12 appears only when the card is present.
    for (const Case &c : {Case{nullptr, nullptr, 11}, Case{live_.data(), nullptr, 11},
                         Case{nullptr, window_.data(), 12}}) {
        // Starts at -5 so that the write of 0 is visible.
        int32_t score = -5;
        EXPECT_EQ(kestrom::matchCard(c.live, c.card, 3, &score, fakeCompare), c.status);
        EXPECT_EQ(score, 0) << c.status; // written although no comparison ran
    }
    EXPECT_EQ(g_engine.calls, 0);
}

TEST_F(CardMatchTest, EngineResultIsMappedAtThreshold1600) {
    struct Case {
        int32_t engineStatus, score, status;
    };
    // Engine status 0 succeeds only above 1600: 1601 gives 0 and 1600 gives 13. Status 303 gives
    // 13 even with score 5000, and the other listed engine statuses give 14. The engine's score is
    // passed on in every case.
    for (const Case &c : {Case{0, 1601, 0}, Case{0, 1600, 13}, Case{0, 9999, 0}, Case{0, 0, 13},
                         Case{303, 5000, 13}, Case{200, 0, 14}, Case{202, 0, 14}, Case{201, 0, 14},
                         Case{300, 0, 14}, Case{-1, 0, 14}}) {
        g_engine.status = c.engineStatus;
        g_engine.score = c.score;
        int32_t score = -5;
        EXPECT_EQ(kestrom::matchCard(live_.data(), window_.data(), 3, &score, fakeCompare), c.status)
            << c.engineStatus << "/" << c.score;
        EXPECT_EQ(score, c.score);
    }
    // No score address: the result still comes back.
    g_engine.status = 0;
    g_engine.score = 1601;
    EXPECT_EQ(kestrom::matchCard(live_.data(), window_.data(), 3, nullptr, fakeCompare), 0);
}

TEST_F(CardMatchTest, WindowIsDoubledAndPassedWithTheEngineSizes) {
    window_[0] = 1;
    window_[1] = 2;
    window_[260] = 3;
    window_[293 * 260 + 259] = 4;
    kestrom::matchCard(live_.data(), window_.data(), 3, nullptr, fakeCompare);
    ASSERT_EQ(g_engine.calls, 1);
    EXPECT_EQ(g_engine.live, live_.data());
    // Layout 3 doubles the 260 x 294 window to 520 x 588 before the call, and the live image keeps
    // 248 x 292.
    EXPECT_EQ(std::vector<int32_t>(g_engine.sizes, g_engine.sizes + 4), (std::vector<int32_t>{248, 292, 520, 588}));
    const auto &card = g_engine.card;
    auto at = [&](int y, int x) { return card[static_cast<size_t>(y) * 520 + x]; };
    // Each window pixel (y, x) becomes the 2 x 2 block at rows 2y..2y+1 and columns 2x..2x+1. For
    // example, window_[260] is pixel (1, 0) and shows at (2, 0) and (3, 1).
    for (const auto &[y, x] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
        EXPECT_EQ(at(y, x), 1);
    }
    EXPECT_EQ(at(0, 2), 2);
    EXPECT_EQ(at(1, 3), 2);
    EXPECT_EQ(at(2, 0), 3);
    EXPECT_EQ(at(3, 1), 3);
    for (const auto &[y, x] : {std::pair{586, 518}, {586, 519}, {587, 518}, {587, 519}}) {
        EXPECT_EQ(at(y, x), 4);
    }
    EXPECT_EQ(at(585, 519), 128);
    // The four marked window pixels cover 16 card pixels, and every other pixel stays 128.
    EXPECT_EQ(std::count(card.begin(), card.end(), 128), 520 * 588 - 16);
}

TEST_F(CardMatchTest, FullSizeCardIsCopiedAndOtherTypesGiveABlackImage) {
    std::vector<uint8_t> full(520 * 588);
    for (size_t i = 0; i < full.size(); ++i) {
        // Values repeat every 251 bytes, which does not divide the 520-byte row, so a shifted or
        // reordered copy would not compare equal.
        full[i] = static_cast<uint8_t>(i % 251);
    }
    kestrom::matchCard(live_.data(), full.data(), 6, nullptr, fakeCompare);
    EXPECT_EQ(g_engine.card, full);
    // Layouts other than 3 and 6 still reach the engine, but with an all-zero 520 x 588 card.
    for (const int32_t type : {0, 4, 7}) {
        kestrom::matchCard(live_.data(), window_.data(), type, nullptr, fakeCompare);
        EXPECT_EQ(std::count(g_engine.card.begin(), g_engine.card.end(), 0), 520 * 588) << type;
    }
}

} // namespace
