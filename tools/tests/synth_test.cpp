// The synthetic generator: deterministic, fingerprint-like, and usable by the
// engine (impressions of one finger match each other).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "extract/driver.h"
#include "match/matcher.h"
#include "synth/fingerprint.h"

using namespace fcc;

namespace {

// Tests the synthetic fingerprint generator against one master finger, rendered once per suite
// from seed 11 and shared read-only through master(). The tests re-render from the same seed to
// check determinism. They count ridge crossings along the image's centre lines, and pass two
// impressions through extraction and matching. They also check that a card prints ink only inside
// its layout's window.
class SynthTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SetUpTestSuite runs once before the suite's tests, so the costly render happens once;
        // TearDownTestSuite frees it.
        first_ = new synth::Master(synth::renderMaster(synth::makeFinger(11)));
    }
    static void TearDownTestSuite() {
        delete first_;
        first_ = nullptr;
    }
    static const synth::Master& master() { return *first_; }

private:
    static inline synth::Master* first_ = nullptr;
};

TEST_F(SynthTest, SameSeedGivesTheSamePicture) {
    const auto again = synth::renderMaster(synth::makeFinger(11));
    EXPECT_EQ(again.ridge, master().ridge);
    const auto imp = synth::impressionOf(master().model, 2);
    EXPECT_EQ(synth::renderImpression(master(), imp, 248, 292).pixels,
              synth::renderImpression(again, imp, 248, 292).pixels);
    // Impressions 1 and 2 must differ, so the index really changes the picture.
    EXPECT_NE(synth::renderImpression(master(), synth::impressionOf(master().model, 1), 248, 292).pixels,
              synth::renderImpression(master(), imp, 248, 292).pixels);
}

TEST_F(SynthTest, RidgesAlternateAtAboutTheFingerprintPeriod) {
    // Count ridge crossings along the middle row and column of the reference
    // impression: a period near 8.4 pixels gives about 248 / 8.4 ridges.
    const auto image = synth::renderImpression(master(), synth::impressionOf(master().model, 0), 248, 292);
    const auto crossings = [&](bool row) {
        int32_t count = 0;
        const int32_t n = row ? image.width : image.height;
        // Counting uses hysteresis: a crossing counts on dropping below 100 only after the value
        // has risen above 160. For 200, 90, 120, 95, 170, 80 the count is 2, since 95 is still
        // dark.
        bool dark = false;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t v = row ? image.at(i, image.height / 2) : image.at(image.width / 2, i);
            if (!dark && v < 100) ++count;
            if (v < 100) dark = true;
            if (v > 160) dark = false;
        }
        return count;
    };
    // Ridges cross a line at or above their own period (never faster).
    EXPECT_LE(crossings(true), 248 / 7);
    EXPECT_LE(crossings(false), 292 / 7);
    EXPECT_GE(crossings(true) + crossings(false), 12);
}

TEST_F(SynthTest, ImpressionsOfOneFingerMatchThroughTheEngine) {
    brellin::ExtractionContext context;
    std::array<std::array<uint8_t, 400>, 2> templates{};
    for (int32_t k = 0; k < 2; ++k) {
        const auto image = synth::renderImpression(master(), synth::impressionOf(master().model, k + 1), 248, 292);
        int32_t length = 0;
        // A zero return means success; the template goes into the 400-byte buffer and its size
        // into length.
        ASSERT_EQ(brellin::extractImage(context, image.pixels, 248, 292, 400, templates[k], length), 0);
        // The template must hold more than 80 bytes.
        EXPECT_GT(length, 32 + 4 * 12);
    }
    const auto result = brellin::matchTemplates(templates[0], templates[1]);
    EXPECT_EQ(result.status, 0);
    // The score must be strictly above 1600.
    EXPECT_GT(result.score, 1600);
}

TEST_F(SynthTest, FingerIsPrintedInTheCardWindowOfItsLayout) {
    const auto card = synth::renderCard(master(), synth::impressionOf(master().model, 0), 3);
    EXPECT_EQ(card.width, synth::kCardWidth);
    EXPECT_EQ(card.height, synth::kCardHeight);
    // Dark ink inside the window's centre, none on the plain card below it.
    const auto grey = [&](int32_t x, int32_t y) {
        // Card pixels are three bytes each, stored row by row, and grey averages the three.
        const uint8_t* p = card.pixels.data() + (static_cast<std::size_t>(y) * card.width + x) * 3;
        return (p[0] + p[1] + p[2]) / 3;
    };
    const synth::CardWindow w = synth::cardWindow(3);
    int32_t darkInside = 0, darkBelow = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            // The inside sample is a 100 by 100 block starting 80 columns and 100 rows into the
            // window. The outside sample starts 120 rows below the window's bottom edge.
            darkInside += grey(w.column + 80 + x, w.row + 100 + y) < 110;
            darkBelow += grey(w.column + 80 + x, w.row + synth::kCardWindowHeight + 120 + y) < 110;
        }
    // More than 2000 of the 10000 sampled pixels must be darker than 110.
    EXPECT_GT(darkInside, 2000);
    EXPECT_EQ(darkBelow, 0);
}

}  // namespace
