#include "engine.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "frame_test_support.h"

namespace brellin {
namespace {

using testing_support::ridgePattern;

// Every comparison path, in process, so that the session can be looked at
// afterwards: whatever happens, it is released, and the geometry is that of
// the last bracket that ran.
class EngineBrackets : public ::testing::Test {
protected:
    Engine engine;
    std::vector<uint8_t> live = ridgePattern(248, 292, 8.4);
    std::vector<uint8_t> card = ridgePattern(260, 294, 8.4);
    std::vector<uint8_t> card600 = ridgePattern(520, 588, 10.1);
    int32_t result[3] = {5, 5, 5};
};

TEST_F(EngineBrackets, LiveBracketRunsLastWithTemplateSize400) {
    const int32_t status = compareWithCard600(engine, {live.data(), 248, 292},
                                              {card600.data(), 520, 588}, &result[0]);
    EXPECT_EQ(engine.session.configured, 0);
    EXPECT_EQ(engine.session.everConfigured, 1);
    if (status != kCardFailed) {
        EXPECT_EQ(engine.session.width, 248);
        EXPECT_EQ(engine.session.height, 292);
        EXPECT_EQ(engine.session.templateSize, 400);
        EXPECT_EQ(engine.session.minutiaLimit, 80);
    } else {
        EXPECT_EQ(engine.session.width, 432);
        EXPECT_EQ(engine.session.templateSize, 600);
    }
    if (status == 0) {
        EXPECT_GE(result[0], 0);
        EXPECT_LE(result[0], 9999);
    } else {
        EXPECT_EQ(result[0], 0);
    }
}

TEST_F(EngineBrackets, EveryFailingPathLeavesTheSessionReleased) {
    const ImageRef goodLive{live.data(), 248, 292};
    const ImageRef goodCard{card.data(), 260, 294};
    const ImageRef badImages[] = {{nullptr, 260, 294}, {card.data(), 0, 294},
                                  {card.data(), 260, -3}, {card.data(), 40, 40},
                                  {card.data(), INT32_MAX, INT32_MAX}};
    for (const ImageRef& bad : badImages) {
        SCOPED_TRACE(testing::Message() << bad.width << "x" << bad.height);
        EXPECT_EQ(compareWithCard(engine, goodLive, bad, &result[0]), kCardFailed);
        EXPECT_EQ(engine.session.configured, 0);
        EXPECT_EQ(compareWithCard600(engine, goodLive, bad, &result[0]), kCardFailed);
        EXPECT_EQ(engine.session.configured, 0);
        const int32_t live2 = compareWithCard(engine, bad, goodCard, &result[0]);
        EXPECT_TRUE(live2 == kCardFailed || live2 == kLiveFailed) << live2;
        EXPECT_EQ(engine.session.configured, 0);
        const int32_t card2 = compareThree(engine, goodLive, goodCard, bad, &result[0], &result[1],
                                           &result[2]);
        EXPECT_TRUE(card2 == kCardFailed || card2 == kCard2Failed) << card2;
        EXPECT_EQ(engine.session.configured, 0);
        EXPECT_EQ(result[0], 0);
        EXPECT_EQ(result[1], 0);
        EXPECT_EQ(result[2], 0);
    }
}

TEST_F(EngineBrackets, AStaleConfiguredSessionDoesNotLeakIntoTheNextCall) {
    // A session left configured (which no path of the engine does) makes
    // the card's configure fail once; the bracket releases it, so the same
    // call succeeds as far as a clean engine gets.
    Engine clean;
    const int32_t expected =
        compareWithCard(clean, {live.data(), 248, 292}, {card.data(), 260, 294}, &result[0]);
    ASSERT_EQ(configureSession(engine.session, 100, 100, 500, 400), 0);
    EXPECT_EQ(compareWithCard(engine, {live.data(), 248, 292}, {card.data(), 260, 294}, &result[0]),
              kCardFailed);
    EXPECT_EQ(engine.session.configured, 0);
    EXPECT_EQ(compareWithCard(engine, {live.data(), 248, 292}, {card.data(), 260, 294}, &result[0]),
              expected);
}

}  // namespace
}  // namespace brellin
