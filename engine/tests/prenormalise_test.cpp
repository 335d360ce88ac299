/*
 * Tests the pre-normalisation stage: crossSmooth averages each inner pixel over a plus-shaped
 * neighbourhood, centre weighted twice, sets the side columns of inner rows to 255 and keeps the
 * first and last rows. equaliseHalfStrength moves each pixel half way towards its
 * histogram-equalised level. Expected values come from hand-worked numbers or from plain reference
 * loops that read an untouched copy of the input, so the in-place results can be compared pixel by
 * pixel. preNormalise is checked on a white image and on buffers shorter than width times height.
 */
#include "extract/prenormalise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace brellin {
namespace {

// Row-major greyscale buffer filled with one value; at takes the row first, so at(y, x) reads
// pixels[y * width + x].
struct Image {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;

    Image(int32_t w, int32_t h, uint8_t value)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, value) {}
    uint8_t& at(int32_t y, int32_t x) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Smoothing 255s gives 255 again, and L(255) = N x 255 / N + 1 = 256, so each pixel moves by (256
// - 255) / 2 = 0 and stays white.
TEST(PreNormalise, WhiteImageStaysWhite) {
    Image image(248, 292, 255);
    preNormalise(image.width, image.height, image.pixels);
    for (const uint8_t p : image.pixels) {
        ASSERT_EQ(p, 255);
    }
}

TEST(PreNormalise, BlackLiveImageGetsWhiteSideColumnsAndMidGrey) {
    Image image(248, 292, 0);
    crossSmooth(image.width, image.height, image.pixels);
    for (int32_t y = 0; y < image.height; ++y) {
        const bool inner = y >= 1 && y <= image.height - 2;
        for (int32_t x = 0; x < image.width; ++x) {
            const bool side = x == 0 || x == image.width - 1;
            ASSERT_EQ(image.at(y, x), inner && side ? 255 : 0) << y << "," << x;
        }
    }
    // 71836 black pixels of 72416: L(0) = 253, so black becomes 126.
    equaliseHalfStrength(image.pixels);
    // The 255 side pixels have L = 256 and so stay 255 after equalising.
    for (int32_t y = 0; y < image.height; ++y) {
        const bool inner = y >= 1 && y <= image.height - 2;
        for (int32_t x = 0; x < image.width; ++x) {
            const bool side = x == 0 || x == image.width - 1;
            ASSERT_EQ(image.at(y, x), inner && side ? 255 : 126) << y << "," << x;
        }
    }
}

TEST(CrossSmooth, BrightPointSpreadsToDirectNeighboursOnly) {
    Image image(7, 7, 0);
    image.at(3, 3) = 240;
    crossSmooth(image.width, image.height, image.pixels);
    // Centre counts twice out of six: 2 x 240 / 6 = 80, and each direct neighbour gets 240 / 6 =
    // 40; diagonal pixels lie outside the cross and stay 0.
    EXPECT_EQ(image.at(3, 3), 80);
    EXPECT_EQ(image.at(2, 3), 40);
    EXPECT_EQ(image.at(4, 3), 40);
    EXPECT_EQ(image.at(3, 2), 40);
    EXPECT_EQ(image.at(3, 4), 40);
    EXPECT_EQ(image.at(2, 2), 0);
    EXPECT_EQ(image.at(4, 4), 0);
    EXPECT_EQ(image.at(2, 4), 0);
    EXPECT_EQ(image.at(4, 2), 0);
}

// Every value comes from the unsmoothed image, although the rows are
// written back in place; the first and last row keep their values.
TEST(CrossSmooth, MatchesOutOfPlaceFilterOnNoise) {
    std::mt19937 rng(7);
    // 3 x 3 leaves one inner pixel, and 70 x 9 and 5 x 40 test wide and tall shapes.
    for (const auto& [w, h] : {std::pair{31, 17}, std::pair{70, 9}, std::pair{3, 3}, std::pair{5, 40}}) {
        Image image(w, h, 0);
        for (uint8_t& p : image.pixels) {
            p = static_cast<uint8_t>(rng());
        }
        // The reference reads this copy, so any in-place update that leaks into a later row shows
        // up as a mismatch.
        const Image original = image;
        crossSmooth(w, h, image.pixels);
        auto in = [&](int32_t y, int32_t x) {
            return static_cast<int32_t>(original.pixels[static_cast<size_t>(y) * w + x]);
        };
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                int32_t expected = in(y, x);
                if (y > 0 && y < h - 1) {
                    expected = (x == 0 || x == w - 1)
                                   ? 255
                                   : (in(y - 1, x) + in(y, x - 1) + 2 * in(y, x) + in(y, x + 1) +
                                      in(y + 1, x)) / 6;
                }
                ASSERT_EQ(image.at(y, x), expected) << w << "x" << h << " at " << y << "," << x;
            }
        }
    }
}

// The equalised level L(v) = cum(v) x 255 / N + 1; each pixel moves half way
// towards it, rounded towards its old value.
TEST(EqualiseHalfStrength, MovesHalfWayTowardsEqualisedLevel) {
    struct Case {
        uint8_t value;
        int32_t count;        // pixels of `value`, the rest (of 255) are `other`
        uint8_t other;
        uint8_t expected;     // new value of the `value` pixels
    };
    // With N = 255 pixels, L reduces to cum + 1; the third case rounds towards the old value: 200
    // + (11 - 200) / 2 = 200 - 94 = 106.
    const Case cases[] = {
        {10, 199, 255, 105},   // L = 200
        {11, 199, 255, 105},   // L = 200
        {200, 10, 255, 106},   // L = 11
        {255, 255, 255, 255},  // L = 256
        {0, 1, 255, 1},        // L = 2
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(255, c.other);
        std::fill(image.begin(), image.begin() + c.count, c.value);
        equaliseHalfStrength(image);
        EXPECT_EQ(image[0], c.expected) << int(c.value);
    }
}

// Every length around the eight pixels read at once, against the levels
// taken from a plain histogram.
TEST(EqualiseHalfStrength, MatchesPlainHistogramForEveryLength) {
    std::mt19937 rng(7);
    for (const size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 1001u, 4096u}) {
        std::vector<uint8_t> image(length);
        for (uint8_t& p : image) {
            // Few distinct values: long runs of one value in a read.
            p = static_cast<uint8_t>(rng() % 2 == 0 ? rng() % 4 * 60 : rng());
        }
        std::vector<uint64_t> histogram(256, 0);
        for (const uint8_t p : image) {
            ++histogram[p];
        }
        std::vector<uint8_t> expected(length);
        for (size_t i = 0; i < length; ++i) {
            uint64_t cumulative = 0;
            for (int32_t v = 0; v <= image[i]; ++v) {
                cumulative += histogram[v];
            }
            // Integer division happens before the + 1, matching L = cum x 255 / N + 1 truncated.
            const int64_t level = static_cast<int64_t>(cumulative * 255 / length) + 1;
            expected[i] = static_cast<uint8_t>(
                std::clamp<int64_t>(image[i] + (level - image[i]) / 2, 0, 255));
        }
        equaliseHalfStrength(image);
        EXPECT_EQ(image, expected) << length;
    }
}

// A 10-byte buffer is shorter than the 16 pixels of a 4 x 4 image and must come back unchanged; a
// 0 x 0 image must not alter it either.
TEST(PreNormalise, LeavesShortBufferUntouched) {
    std::vector<uint8_t> image(10, 7);
    preNormalise(4, 4, image);
    EXPECT_EQ(image, std::vector<uint8_t>(10, 7));
    preNormalise(0, 0, image);
    EXPECT_EQ(image, std::vector<uint8_t>(10, 7));
}

}  // namespace
}  // namespace brellin
