/*
 * Checks how configureSession derives a session's margins, padded sizes, block grid, stored
 * template size and minutia limit from an image size, and how acceptableSession judges the result.
 * The state tests follow the configured and everConfigured flags through a first configure, a
 * refused second configure, release and reconfigure. The remaining tests probe the accepted size
 * range and sessions whose derived fields disagree with their size.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <climits>

namespace brellin {
namespace {

TEST(Padding, MarginAndPaddedLengthForEveryRemainder) {
    // remainder mod 8 -> near margin; the padded length is always
    // 8 x (whole blocks + 2) and the far margin one more for odd remainders.
    const int32_t margins[8] = {8, 7, 7, 6, 6, 5, 5, 4};
    // Sixteen lengths cover each remainder twice; e.g. 97 has remainder 1, near margin 7, padded
    // length 8 x (12 + 2) = 112 and far margin 112 - 97 - 7 = 8.
    for (int32_t length = 96; length < 112; ++length) {
        const int32_t r = length % 8;
        SCOPED_TRACE(length);
        EXPECT_EQ(nearMargin(length), margins[r]);
        EXPECT_EQ(paddedLength(length), 8 * (length / 8 + 2));
        const int32_t far = paddedLength(length) - length - nearMargin(length);
        EXPECT_EQ(far, nearMargin(length) + (r % 2));
    }
}

struct GeometryCase {
    int32_t width, height, templateSize;
    int32_t left, top, paddedWidth, paddedHeight, columns, rows, storedSize, limit;
};

TEST(Padding, GeometryOfTheSystemsSizes) {
    // The stored size keeps a requested 400, 600 or 256 but becomes 400 for 999 and 0; e.g. width
    // 248 pads to 8 x (31 + 2) = 264, giving 33 block columns and left margin 8, since 248 is a
    // multiple of 8.
    const GeometryCase cases[] = {
        {248, 292, 400, 8, 6, 264, 304, 33, 38, 400, 80},
        {260, 300, 400, 6, 6, 272, 312, 34, 39, 400, 80},
        {432, 490, 600, 8, 7, 448, 504, 56, 63, 600, 140},
        {433, 491, 999, 7, 6, 448, 504, 56, 63, 400, 80},
        {256, 256, 256, 8, 8, 272, 272, 34, 34, 256, 62},
        {300, 300, 0, 6, 6, 312, 312, 39, 39, 400, 80},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "/" << c.templateSize);
        EngineSession s;
        ASSERT_EQ(configureSession(s, c.width, c.height, 500, c.templateSize), 0);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.resolution, 500);
        EXPECT_EQ(s.leftMargin, c.left);
        EXPECT_EQ(s.topMargin, c.top);
        EXPECT_EQ(s.paddedWidth, c.paddedWidth);
        EXPECT_EQ(s.paddedHeight, c.paddedHeight);
        EXPECT_EQ(s.blockColumns, c.columns);
        EXPECT_EQ(s.blockRows, c.rows);
        EXPECT_EQ(s.templateSize, c.storedSize);
        EXPECT_EQ(s.minutiaLimit, c.limit);
        EXPECT_EQ(s.configured, 1);
        EXPECT_EQ(s.everConfigured, 1);
        EXPECT_TRUE(acceptableSession(s));
    }
}

TEST(SessionState, SecondConfigureKeepsGeometryButStoresResolution) {
    EngineSession s;
    EXPECT_EQ(s.configured, 0);
    EXPECT_EQ(s.everConfigured, 0);
    ASSERT_EQ(configureSession(s, 248, 292, 500, 400), 0);
    // A configure while still configured fails with -1, yet it still overwrites the resolution
    // while size, padding and template size stay.
    EXPECT_EQ(configureSession(s, 432, 490, 300, 600), -1);
    EXPECT_EQ(s.resolution, 300);
    EXPECT_EQ(s.width, 248);
    EXPECT_EQ(s.paddedWidth, 264);
    EXPECT_EQ(s.templateSize, 400);
    EXPECT_EQ(s.configured, 1);

    EXPECT_EQ(releaseSession(s), 0);
    EXPECT_EQ(s.configured, 0);
    EXPECT_EQ(s.everConfigured, 1);
    EXPECT_EQ(s.width, 248);  // release changes nothing but the flag
    // Releasing an already released session still returns 0.
    EXPECT_EQ(releaseSession(s), 0);

    // After release, a new size and template size take effect again.
    ASSERT_EQ(configureSession(s, 432, 490, 500, 600), 0);
    EXPECT_EQ(s.paddedWidth, 448);
    EXPECT_EQ(s.minutiaLimit, 140);
}

TEST(SessionState, ExtremeSizesConfigureWithoutOverflowAndAreRefused) {
    const int32_t sizes[][2] = {{0, 292},         {248, 0},   {-248, 292}, {248, -1},
                                {INT32_MAX, 292}, {248, INT32_MIN}, {63, 292},   {248, 1001}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        EngineSession s;
        // configureSession returns 0 even for zero, negative, extreme or out-of-range sizes; only
        // acceptableSession refuses them.
        EXPECT_EQ(configureSession(s, size[0], size[1], 500, 400), 0);
        EXPECT_FALSE(acceptableSession(s));
    }
}

TEST(SessionState, AcceptedSizeRange) {
    // Width and height are each checked against the inclusive range 64..1000.
    EXPECT_TRUE(acceptableImageSize(64, 64));
    EXPECT_TRUE(acceptableImageSize(1000, 1000));
    EXPECT_FALSE(acceptableImageSize(63, 500));
    EXPECT_FALSE(acceptableImageSize(500, 63));
    EXPECT_FALSE(acceptableImageSize(1001, 500));
    EXPECT_FALSE(acceptableImageSize(500, 1001));
}

TEST(SessionState, HandMadeInconsistentSessionIsRefused) {
    EngineSession s;
    ASSERT_EQ(configureSession(s, 248, 292, 500, 400), 0);
    // Each copy breaks one derived field, so acceptableSession must recheck padding, minutia limit
    // and stored template size against the image size rather than trust the flags.
    EngineSession wrongPadding = s;
    wrongPadding.paddedWidth += 8;
    EXPECT_FALSE(acceptableSession(wrongPadding));
    EngineSession wrongLimit = s;
    wrongLimit.minutiaLimit = 140;
    EXPECT_FALSE(acceptableSession(wrongLimit));
    EngineSession wrongSize = s;
    wrongSize.templateSize = 500;
    EXPECT_FALSE(acceptableSession(wrongSize));
}

}  // namespace
}  // namespace brellin
