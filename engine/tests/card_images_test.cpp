/*
 * Tests the card-image path. resampleImage is checked against its fixed-point interpolation
 * formula, at its last row and column, when enlarging, and with bad arguments that must leave the
 * target untouched. resampledCardSize is checked against fixed sizes. cardTemplate and
 * cardTemplate600 are checked on odd sizes, refused sizes and a session that is already
 * configured. Each template test expects the session to be released afterwards and uses a
 * RecordingObserver to compare the rasters and records of each stage.
 */
#include "card_images.h"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <vector>

#include "frame_test_support.h"
#include "template.h"

namespace brellin {
namespace {

using testing_support::RecordingObserver;
using testing_support::ridgePattern;

// Buffers are exactly width x height bytes, so that the sanitizer build
// catches any read outside the source.
std::vector<uint8_t> filled(int32_t width, int32_t height, uint8_t value) {
    // Width and height are multiplied as size_t, so the product cannot wrap in int32.
    return std::vector<uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                value);
}

TEST(ResampleImage, LastRowAndColumnInterpolateInsideTheSource) {
    // 520 x 588 -> 432 x 490: target row 489 samples source rows 586 and 587
    // with fy = 8; target column 431 samples columns 518 and 519 with fx = 7.
    std::vector<uint8_t> rows = filled(520, 588, 255);
    for (int32_t x = 0; x < 520; ++x) {
        rows[586 * 520 + x] = 0;
        rows[587 * 520 + x] = 100;
    }
    std::vector<uint8_t> target = filled(432, 490, 1);
    resampleImage(rows, 520, 588, target, 432, 490);
    EXPECT_EQ(target[489 * 432 + 0], (100 * 8 + 0 * 2) / 10);
    // Every column of rows 586 and 587 holds the same value, so fx has no effect here and the
    // result is still (100 * 8) / 10.
    EXPECT_EQ(target[489 * 432 + 431], 80);

    std::vector<uint8_t> columns = filled(520, 588, 255);
    for (int32_t y = 0; y < 588; ++y) {
        columns[y * 520 + 518] = 0;
        columns[y * 520 + 519] = 100;
    }
    // target is reused without a reset; every pixel is rewritten, including the 70 checked below.
    resampleImage(columns, 520, 588, target, 432, 490);
    EXPECT_EQ(target[0 * 432 + 431], (100 * 7 + 0 * 3) / 10);
    // All rows are alike in this image, so fy has no effect and the result is (100 * 7) / 10.
    EXPECT_EQ(target[489 * 432 + 431], 70);
    // Target (0, 0) maps exactly onto source (0, 0) with fx = fy = 0.
    EXPECT_EQ(target[0], 255);
}

TEST(ResampleImage, TruncatesAtEachStep) {
    // 3 x 2 -> 2 x 2: target (0, 1) sits at sx = 15, between columns 1 and 2
    // with fx = 5; target (1, 1) at sy = 10: row 1 exactly, fy = 0.
    const std::vector<uint8_t> source = {10, 21, 40,  //
                                         99, 0, 255};
    std::vector<uint8_t> target = filled(2, 2, 0);
    resampleImage(source, 3, 2, target, 2, 2);
    const int32_t top = (40 * 5 + 21 * 5) / 10;   // 30
    const int32_t bottom = (255 * 5 + 0 * 5) / 10;  // 127
    EXPECT_EQ(target[1], top);
    EXPECT_EQ(target[3], bottom);
    // Row 0, column 0 has sx = sy = 0, so the source pixel is copied as it is.
    EXPECT_EQ(target[0], 10);
    // Row 1, column 0: sy = 10 and sx = 0, so source (1, 0) is copied unchanged.
    EXPECT_EQ(target[2], 99);
}

TEST(ResampleImage, AgreesWithThePlainProductFormula) {
    // The formula written out per target pixel, on noisy images: the card
    // size, ratios near 1, strong reductions (a group of columns spanning
    // more than 16 source bytes), enlargements and small odd sizes, so that
    // every column path (sixteen, eight or one at a time) is taken.
    const int32_t sizes[][4] = {{520, 588, 432, 490}, {64, 20, 63, 19}, {1000, 30, 310, 20},
                                {300, 40, 97, 23},    {50, 40, 130, 70}, {33, 17, 17, 9},
                                {7, 5, 3, 2}};
    for (const auto& size : sizes) {
        const int32_t sw = size[0], sh = size[1], tw = size[2], th = size[3];
        std::vector<uint8_t> source = filled(sw, sh, 0);
        // A fixed-seed linear congruential generator makes every run see the same pixels; the top
        // byte of the state is used.
        uint32_t state = 12345;
        for (uint8_t& p : source) {
            state = state * 1103515245u + 12345u;
            p = static_cast<uint8_t>(state >> 24);
        }
        std::vector<uint8_t> target = filled(tw, th, 0);
        resampleImage(source, sw, sh, target, tw, th);
        // Row and column are clamped to the last one, matching how the resampler handles samples
        // past the edge.
        const auto s = [&](int32_t y, int32_t x) {
            return int32_t{source[std::min(y, sh - 1) * sw + std::min(x, sw - 1)]};
        };
        for (int32_t i = 0; i < th; ++i) {
            // For the card size this is i * 588 * 10 / 490 = 12 * i, so y0 = 1.2 * i rounded down
            // and fy is the tenths.
            const int32_t sy = i * sh * 10 / th, y0 = sy / 10, fy = sy % 10;
            for (int32_t j = 0; j < tw; ++j) {
                const int32_t sx = j * sw * 10 / tw, x0 = sx / 10, fx = sx % 10;
                const int32_t top = (s(y0, x0 + 1) * fx + s(y0, x0) * (10 - fx)) / 10;
                const int32_t bottom = (s(y0 + 1, x0 + 1) * fx + s(y0 + 1, x0) * (10 - fx)) / 10;
                ASSERT_EQ(target[i * tw + j], (bottom * fy + top * (10 - fy)) / 10)
                    << sw << "x" << sh << " to " << tw << "x" << th << " at " << i << "," << j;
            }
        }
    }
}

TEST(ResampleImage, EnlargingNeverReadsBeyondTheLastRowOrColumn) {
    const std::vector<uint8_t> source = {0, 200, 100, 50};
    std::vector<uint8_t> target = filled(5, 5, 1);
    // For 2 x 2 to 5 x 5, target index 4 gives sy = sx = 4 * 2 * 10 / 5 = 16, so y0 = x0 = 1 with
    // fraction 6, and the clamped neighbour is the same pixel.
    resampleImage(source, 2, 2, target, 5, 5);
    // The last target row and column lie beyond the source's last pixel
    // centre and repeat the last source row and column.
    EXPECT_EQ(target[4 * 5 + 4], 50);
    // Row 0, column 4 interpolates source column 1 with itself, so it gives 200.
    EXPECT_EQ(target[0 * 5 + 4], 200);
}

TEST(ResampleImage, BadArgumentsWriteNothing) {
    const std::vector<uint8_t> source = filled(8, 8, 7);
    std::vector<uint8_t> target = filled(4, 4, 1);
    // The cases are: a zero or negative size, a 9 x 8 source larger than the 64-byte buffer, a 5 x
    // 4 target larger than the 16-byte one, and a source area that overflows int32.
    const int32_t sizes[][4] = {{0, 8, 4, 4}, {8, -1, 4, 4}, {8, 8, 0, 4},
                                {9, 8, 4, 4}, {8, 8, 5, 4}, {INT32_MAX, INT32_MAX, 4, 4}};
    for (const auto& s : sizes) {
        resampleImage(source, s[0], s[1], target, s[2], s[3]);
        for (uint8_t b : target) {
            ASSERT_EQ(b, 1);
        }
    }
}

TEST(CardSize, ResampledSize) {
    // Each side is taken at five sixths and rounded down to even: 520 becomes 433 and then 432,
    // 1202 becomes 1001 and then 1000, and 1 becomes 0.
    const int32_t cases[][4] = {{520, 588, 432, 490}, {600, 600, 500, 500}, {77, 1202, 64, 1000},
                                {1, 1, 0, 0},         {-600, 0, -500, 0}};
    for (const auto& c : cases) {
        const ImageSize size = resampledCardSize(c[0], c[1]);
        EXPECT_EQ(size.width, c[2]) << c[0];
        EXPECT_EQ(size.height, c[3]) << c[1];
    }
    // The expected value is computed in 64 bits, so the width comes out without overflow even for
    // INT32_MAX.
    EXPECT_EQ(resampledCardSize(INT32_MAX, 6).width, int64_t{INT32_MAX} * 5 / 6 / 2 * 2);
}

class CardTemplates : public ::testing::Test {
protected:
    EngineSession session;
    ExtractionContext context;
    // The output is prefilled with 0xCD so that any byte a refused call writes would show.
    std::vector<uint8_t> templateOut = std::vector<uint8_t>(600, 0xCD);
};

TEST_F(CardTemplates, OddSizeIsCutToEvenAndTheCutIsNeverRead) {
    // 261 x 295 with a poisoned last column and row gives exactly what the
    // clean 260 x 294 image gives.
    const std::vector<uint8_t> clean = ridgePattern(260, 294, 8.4);
    // The extra column and row stay 0, which differs from the ridge pattern, so any read of them
    // would change the results.
    std::vector<uint8_t> odd = filled(261, 295, 0);
    for (int32_t y = 0; y < 294; ++y) {
        std::copy_n(clean.begin() + y * 260, 260, odd.begin() + y * 261);
    }
    RecordingObserver fromOdd;
    RecordingObserver fromClean;
    std::vector<uint8_t> cleanTemplate(600, 0);
    const int32_t oddStatus = cardTemplate(session, context, odd, 261, 295, templateOut, &fromOdd);
    // Even on success, the call leaves the session released.
    EXPECT_EQ(session.configured, 0);
    EXPECT_EQ(cardTemplate(session, context, clean, 260, 294, cleanTemplate, &fromClean), oddStatus);
    EXPECT_EQ(fromOdd.rasters, fromClean.rasters);
    EXPECT_EQ(templateOut, cleanTemplate);

    // The prenormalised raster is 260 x 294, so the odd column and row were cut before the first
    // stage.
    EXPECT_EQ(fromOdd.rasters.at("03_prenorm").width, 260);
    EXPECT_EQ(fromOdd.rasters.at("03_prenorm").height, 294);
    // cardTemplate builds a 600-byte template, whose limit is 140.
    EXPECT_EQ(session.templateSize, 600);
    EXPECT_EQ(templateOut[kMinutiaLimitOffset], 140);
    EXPECT_EQ(fromOdd.records.at("21_template").size(), 600u);
}

TEST_F(CardTemplates, Card600IsResampledThenExtracted) {
    const std::vector<uint8_t> card = ridgePattern(520, 588, 10.1);
    RecordingObserver observer;
    const int32_t status = cardTemplate600(session, context, card, 520, 588, templateOut, &observer);
    // The pattern may stop at the period gate; either status counts as a full run here.
    EXPECT_TRUE(status == kExtractOk || status == kExtractPeriodGate) << status;
    EXPECT_EQ(session.configured, 0);
    // The session holds the resampled size, not the card size.
    EXPECT_EQ(session.width, 432);
    EXPECT_EQ(session.height, 490);
    EXPECT_EQ(session.templateSize, 600);
    ASSERT_FALSE(observer.order.empty());
    EXPECT_EQ(observer.order.front(), "00_resampled");

    std::vector<uint8_t> expected = filled(432, 490, 0);
    resampleImage(card, 520, 588, expected, 432, 490);
    // The first stage's raster is exactly the resampleImage output for the card.
    EXPECT_EQ(observer.rasters.at("00_resampled").pixels, expected);
    // These are the low bytes of 432 / 2 and 490 / 2.
    EXPECT_EQ(templateOut[kCentreXOffset], 216);
    EXPECT_EQ(templateOut[kCentreYOffset], 245);
}

TEST_F(CardTemplates, RefusedSizesLeaveTheSessionReleased) {
    const std::vector<uint8_t> image = filled(100, 100, 128);
    // Each of these is refused: a side below 64 or above 1000, a non-positive side, or 101 x 100,
    // which is more than the 10000-byte buffer.
    const int32_t plain[][2] = {{0, 100},  {100, 0},  {-100, 100}, {63, 100},
                                {100, 63}, {101, 100}, {INT32_MAX, 1}, {INT32_MIN, INT32_MIN}};
    for (const auto& s : plain) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        RecordingObserver observer;
        EXPECT_EQ(cardTemplate(session, context, image, s[0], s[1], templateOut, &observer),
                  kExtractBadInput);
        EXPECT_EQ(cardTemplate600(session, context, image, s[0], s[1], templateOut, &observer),
                  kExtractBadInput);
        // No stage output is recorded, so each refusal happens before extraction starts.
        EXPECT_TRUE(observer.order.empty());
        EXPECT_EQ(session.configured, 0);
    }
    // Sizes that the buffer would hold but that resample out of range.
    const std::vector<uint8_t> wide = filled(1203, 100, 128);
    // 1203 resamples to 1002, which is above 1000, and 76 resamples to 63, which is below 64;
    // without resampling, 1002 is already too wide.
    EXPECT_EQ(cardTemplate600(session, context, wide, 1203, 100, templateOut), kExtractBadInput);
    EXPECT_EQ(cardTemplate600(session, context, image, 76, 100, templateOut), kExtractBadInput);
    EXPECT_EQ(cardTemplate(session, context, wide, 1002, 100, templateOut), kExtractBadInput);
    // The refused calls never touched the output.
    for (uint8_t b : templateOut) {
        ASSERT_EQ(b, 0xCD);
    }
}

TEST_F(CardTemplates, AlreadyConfiguredSessionGivesMinusOneAndIsReleased) {
    const std::vector<uint8_t> card = ridgePattern(260, 294, 8.4);
    ASSERT_EQ(configureSession(session, 248, 292, 500, 400), 0);
    // A session configured beforehand makes the call return -1, yet the call still releases it.
    EXPECT_EQ(cardTemplate(session, context, card, 260, 294, templateOut), -1);
    EXPECT_EQ(session.configured, 0);
    ASSERT_EQ(configureSession(session, 248, 292, 500, 400), 0);
    EXPECT_EQ(cardTemplate600(session, context, card, 260, 294, templateOut), -1);
    EXPECT_EQ(session.configured, 0);
}

}  // namespace
}  // namespace brellin
