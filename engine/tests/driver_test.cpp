/*
 * Checks the extraction driver: how block directions map to classes, the quality figure of a ridge
 * map, the period gate, refusals of bad sessions and buffers, and a whole run watched through a
 * recording observer. The run tests take the raster recorded for each named step and check the
 * order, the sizes and how each raster follows from earlier ones. They then check the template
 * header and the returned status against values recomputed from those rasters. Repeated
 * extractions on the same context, with and without an observer and after other image sizes, must
 * give the same template.
 */
#include "extract/driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame_test_support.h"
#include "template.h"

namespace brellin {
namespace {

using testing_support::RecordedRaster;
using testing_support::RecordingObserver;
using testing_support::ridgePattern;

TEST(DirectionClass, QuantisationTable) {
    // Each row gives a closed range of direction values and its class: classes of 15 values
    // centred on multiples of 15, with 113 to 120 wrapping round to class 0 and everything above
    // 120 in class 8.
    const int32_t bands[][3] = {
        {0, 7, 0},     {8, 22, 1},    {23, 37, 2},   {38, 52, 3},  {53, 67, 4},
        {68, 82, 5},   {83, 97, 6},   {98, 112, 7},  {113, 120, 0}, {121, 255, 8},
    };
    for (const auto& band : bands) {
        for (int32_t v = band[0]; v <= band[1]; ++v) {
            EXPECT_EQ(directionClass(static_cast<uint8_t>(v)), band[2]) << v;
        }
    }
}

// A 16 x 16 padded raster whose half-resolution directions are all defined
// except the given background quarter.
struct QualityFixture {
    static constexpr int32_t kSide = 16;
    // The ridge map is all 200 with no 0 pixel, and the half-resolution directions are all 30, so
    // every cell counts.
    std::vector<uint8_t> ridge = std::vector<uint8_t>(kSide * kSide, 200);
    std::vector<uint8_t> directions = std::vector<uint8_t>(kSide / 2 * kSide / 2, 30);
    int32_t figure() const { return qualityFigure(kSide, kSide, ridge, directions); }
};

TEST(QualityFigure, ShareOfForegroundOnRidgeBorders) {
    QualityFixture all200;
    // No pixel has both values around it, so the figure is 0.
    EXPECT_EQ(all200.figure(), 0);

    QualityFixture checker;  // every 3 x 3 neighbourhood holds both values
    for (int32_t y = 0; y < QualityFixture::kSide; ++y) {
        for (int32_t x = 0; x < QualityFixture::kSide; ++x) {
            checker.ridge[y * QualityFixture::kSide + x] = ((x + y) % 2 == 0) ? 0 : 200;
        }
    }
    // Every counted pixel lies on a border, giving the full 255.
    EXPECT_EQ(checker.figure(), 255);

    QualityFixture background = checker;  // no foreground pixel at all
    for (uint8_t& d : background.directions) {
        // 120 is the no-direction value, so nothing is counted and the figure is 0.
        d = 120;
    }
    EXPECT_EQ(background.figure(), 0);

    // One ridge column at x = 4: columns 3, 4 and 5 touch both values, so
    // 3 of the 14 inner columns count; 255 x 42 / 196 = 54.
    QualityFixture column;
    for (int32_t y = 0; y < QualityFixture::kSide; ++y) {
        column.ridge[y * QualityFixture::kSide + 4] = 0;
    }
    EXPECT_EQ(column.figure(), 54);

    // Background bits (128 and up) and the no-direction value 120 skip the
    // pixels of their half-resolution cell.
    QualityFixture masked = column;
    for (int32_t y = 0; y < QualityFixture::kSide / 2; ++y) {
        // Half-resolution column 2 covers full columns 4 and 5.
        masked.directions[y * QualityFixture::kSide / 2 + 2] = 0x80 | 30;  // pixels x = 4, 5
    }
    // Counted: 14 x 12 = 168 pixels, of which column 3 (14) on a border.
    EXPECT_EQ(masked.figure(), 255 * 14 / 168);
}

// The ridge map form against the general one on maps of 0 and 200: sizes
// around the 16-byte steps and their 255-step flushes, sparse and dense maps.
TEST(QualityFigure, RidgeMapFormAgreesOnTwoValuedMaps) {
    std::mt19937 random(5);
    // The 4098-wide map has rows longer than 255 steps of 16 bytes (4080 bytes).
    const int32_t sizes[][2] = {{3, 3}, {4, 5}, {17, 9}, {18, 6}, {33, 31}, {64, 48}, {101, 77},
                                {4098, 4}};
    for (const auto& size : sizes) {
        const int32_t w = size[0];
        const int32_t h = size[1];
        // Each pixel is 0 with chance ridgeShare in 16, from none to all.
        for (const uint32_t ridgeShare : {0u, 1u, 8u, 15u, 16u}) {
            std::vector<uint8_t> ridge(static_cast<size_t>(w) * h);
            std::vector<uint8_t> directions(static_cast<size_t>(w / 2) * (h / 2));
            for (uint8_t& p : ridge) {
                p = random() % 16 < ridgeShare ? 0 : 200;
            }
            for (uint8_t& d : directions) {
                // Values up to 159 include no-direction and background-bit bytes.
                d = static_cast<uint8_t>(random() % 160);
            }
            EXPECT_EQ(qualityFigureOfRidgeMap(w, h, ridge, directions),
                      qualityFigure(w, h, ridge, directions))
                << w << "x" << h << " share " << ridgeShare;
        }
    }
    std::vector<uint8_t> ridge(48, 0);
    std::vector<uint8_t> directions(12, 0);
    // A ridge span one byte short of 8 x 6 gives 0.
    EXPECT_EQ(qualityFigureOfRidgeMap(8, 6, std::span(ridge).first(47), directions), 0);
}

TEST(PeriodGate, FigureAndVerdict) {
    const struct {
        double deviation;
        int32_t figure;
        bool passes;
    } cases[] = {
        {0.0, 20, true},  {5.0, 70, true},   {5.5, 75, false},
        {8.0, 100, false}, {12.0, 100, false}, {5.09, 70, true},
        {std::numeric_limits<double>::quiet_NaN(), 100, false},
    };
    // The figure rises with the deviation and tops out at 100; NaN also gives 100. Since 70 passes
    // and 75 fails, the pass limit lies between them, and 5.09 still gives 70.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviation);
        EXPECT_EQ(periodGateFigure(c.deviation), c.figure);
        EXPECT_EQ(passesPeriodGate(c.figure), c.passes);
    }
    // The mean of an empty period map is 255: far outside the gate.
    EXPECT_EQ(periodGateFigure(std::abs(255 - 84.2) * 0.10416666666666667), 100);
}

class DriverStatus : public ::testing::Test {
protected:
    void SetUp() override {
        // A 248 x 292 ridge pattern of period 8.4, the size that the sessions below are configured
        // for.
        image = ridgePattern(248, 292, 8.4);
        // The 0xCD fill reveals any byte the extraction writes.
        templateOut.assign(600, 0xCD);
    }
    std::vector<uint8_t> image;
    std::vector<uint8_t> templateOut;
    // -5 reveals whether length is written.
    int32_t length = -5;
    ExtractionContext context;
    RecordingObserver observer;
};

TEST_F(DriverStatus, RefusesWithoutTouchingAnything) {
    EngineSession never;
    // This session was never configured.
    EXPECT_EQ(context.extract(never, image, templateOut, length, &observer), kExtractNeverConfigured);

    EngineSession released;
    ASSERT_EQ(configureSession(released, 248, 292, 500, 400), 0);
    // A released session gets its own status, distinct from a never-configured one.
    releaseSession(released);
    EXPECT_EQ(context.extract(released, image, templateOut, length, &observer), kExtractNotConfigured);

    EngineSession configured;
    ASSERT_EQ(configureSession(configured, 248, 292, 500, 400), 0);
    // The image is one byte short of 248 x 292.
    const std::span<const uint8_t> shortImage(image.data(), image.size() - 1);
    EXPECT_EQ(context.extract(configured, shortImage, templateOut, length, &observer),
              kExtractBadInput);
    // 399 bytes for a session configured for 400.
    const std::span<uint8_t> shortTemplate(templateOut.data(), 399);
    EXPECT_EQ(context.extract(configured, image, shortTemplate, length, &observer),
              kExtractBadInput);

    EngineSession tooSmall;
    // 60 x 60 configures without error, but extraction refuses it.
    ASSERT_EQ(configureSession(tooSmall, 60, 60, 500, 400), 0);
    EXPECT_EQ(context.extract(tooSmall, image, templateOut, length, &observer), kExtractBadInput);

    // After every refusal the observer saw no step, length is still -5 and the template keeps its
    // fill.
    EXPECT_TRUE(observer.order.empty());
    EXPECT_EQ(length, -5);
    for (uint8_t b : templateOut) {
        ASSERT_EQ(b, 0xCD);
    }
}

TEST_F(DriverStatus, ExtractImageBracketsItsOwnSession) {
    // A width of 63 is refused.
    EXPECT_EQ(extractImage(context, image, 63, 292, 400, templateOut, length), kExtractBadInput);
    const int32_t status = extractImage(context, image, 248, 292, 400, templateOut, length);
    // The synthetic pattern may or may not pass the period gate; either outcome is a finished
    // extraction.
    EXPECT_TRUE(status == kExtractOk || status == kExtractPeriodGate) << status;
    // length is 32 plus 4 for each minutia counted in the template.
    EXPECT_EQ(length, 32 + 4 * templateOut[kMinutiaCountOffset]);
}

// One whole run with an observer: the order of the steps and how each
// raster follows from the ones before it.
class DriverRun : public ::testing::TestWithParam<int32_t> {
protected:
    static constexpr int32_t kWidth = 248;
    static constexpr int32_t kHeight = 292;

    void SetUp() override {
        image = ridgePattern(kWidth, kHeight, 8.4);
        // The fourth argument is the template size, here the test parameter.
        ASSERT_EQ(configureSession(session, kWidth, kHeight, 500, GetParam()), 0);
        templateOut.assign(static_cast<std::size_t>(session.templateSize), 0xCD);
        // The whole run happens once in SetUp; each test reads the recorded results.
        status = context.extract(session, image, templateOut, length, &observer);
    }

    // at() throws if the run never recorded that name, which fails the test.
    const RecordedRaster& raster(const std::string& name) { return observer.rasters.at(name); }

    EngineSession session;
    ExtractionContext context;
    RecordingObserver observer;
    std::vector<uint8_t> image;
    std::vector<uint8_t> templateOut;
    int32_t length = 0;
    int32_t status = -1;
};

TEST_P(DriverRun, ShowsEveryStepInOrder) {
    const std::vector<std::string> expected = {
        "03_prenorm", "04_padded",   "06_half",    "07_dir",      "07_clarity", "08_dir",
        "09_smooth",  "10_half",     "11_dir",     "11_clarity",  "12_smooth",  "13_blockdir",
        "14_class",   "15_period",   "15_deviation", "16_ridge",  "17_quality", "18_skeleton",
        "19_labels",  "21_length",   "21_template", "22_status"};
    // Each step records its rasters and values in this order; steps 07 and 11 each record a
    // direction and a clarity raster.
    EXPECT_EQ(observer.order, expected);

    const auto expectSize = [&](const std::string& name, int32_t w, int32_t h) {
        EXPECT_EQ(raster(name).width, w) << name;
        EXPECT_EQ(raster(name).height, h) << name;
    };
    expectSize("03_prenorm", kWidth, kHeight);
    for (const char* name : {"04_padded", "09_smooth", "12_smooth", "16_ridge", "18_skeleton",
                             "19_labels"}) {
        // The padded size is 248 + 16 by 292 + 12.
        expectSize(name, 264, 304);
    }
    for (const char* name : {"06_half", "07_dir", "07_clarity", "08_dir", "10_half", "11_dir",
                             "11_clarity"}) {
        // Half resolution of the padded image.
        expectSize(name, 132, 152);
    }
    for (const char* name : {"13_blockdir", "14_class", "15_period"}) {
        // One block per 8 x 8 full pixels: 264 / 8 = 33 and 304 / 8 = 38.
        expectSize(name, 33, 38);
    }
}

TEST_P(DriverRun, PaddedImageIsTheNormalisedImageInAWhiteFrame) {
    const RecordedRaster& normalised = raster("03_prenorm");
    const RecordedRaster& padded = raster("04_padded");
    for (int32_t y = 0; y < padded.height; ++y) {
        for (int32_t x = 0; x < padded.width; ++x) {
            // The image sits 6 rows down and 8 columns in, leaving 8 columns of 255 on each side
            // and 6 rows above and below.
            const bool inside = y >= 6 && y < 6 + kHeight && x >= 8 && x < 8 + kWidth;
            const uint8_t expected = inside ? normalised.at(y - 6, x - 8) : 255;
            ASSERT_EQ(padded.at(y, x), expected) << y << "," << x;
        }
    }
}

TEST_P(DriverRun, HalfImagesAreDecimationsAndClassesQuantiseBlocks) {
    const std::pair<const char*, const char*> decimations[] = {{"06_half", "04_padded"},
                                                               {"10_half", "09_smooth"}};
    for (const auto& [halfName, fullName] : decimations) {
        const RecordedRaster& half = raster(halfName);
        const RecordedRaster& full = raster(fullName);
        for (int32_t y = 0; y < half.height; ++y) {
            for (int32_t x = 0; x < half.width; ++x) {
                // Decimation keeps the pixel at the even row and column, with no averaging.
                ASSERT_EQ(half.at(y, x), full.at(2 * y, 2 * x)) << halfName << " " << y << "," << x;
            }
        }
    }
    const RecordedRaster& blocks = raster("13_blockdir");
    const RecordedRaster& classes = raster("14_class");
    for (std::size_t i = 0; i < blocks.pixels.size(); ++i) {
        // The class raster is directionClass applied to each block byte.
        ASSERT_EQ(classes.pixels[i], directionClass(blocks.pixels[i])) << i;
    }
}

TEST_P(DriverRun, FinishesTheTemplateAndAppliesTheGate) {
    const RecordedRaster& ridge = raster("16_ridge");
    // Quality is recomputed from the recorded ridge map and the second direction estimate, 11_dir.
    const int32_t quality = qualityFigure(ridge.width, ridge.height, ridge.pixels,
                                          raster("11_dir").pixels);
    EXPECT_EQ(observer.values.at("17_quality"), std::to_string(quality));
    EXPECT_EQ(context.qualityFigure(), quality);

    ASSERT_EQ(templateOut.size(), static_cast<std::size_t>(session.templateSize));
    EXPECT_EQ(observer.records.at("21_template"), templateOut);
    // Only the low byte of the quality is stored in the template.
    EXPECT_EQ(templateOut[kImageQualityOffset], quality & 0xFF);
    EXPECT_EQ(templateOut[kTemplateFlagsOffset] & 1, 1);
    EXPECT_EQ(templateOut[kMinutiaLimitOffset], minutiaLimitFor(session.templateSize));
    // The centre fields hold half of the unpadded width and height.
    EXPECT_EQ(templateOut[kCentreXOffset], kWidth / 2);
    EXPECT_EQ(templateOut[kCentreYOffset], kHeight / 2);
    EXPECT_EQ(length, 32 + 4 * templateOut[kMinutiaCountOffset]);
    EXPECT_EQ(observer.values.at("21_length"), std::to_string(length));

    const double deviation = std::stod(observer.values.at("15_deviation"));
    EXPECT_EQ(deviation, context.periodDeviation());  // %.17g round-trips
    const int32_t figure = periodGateFigure(deviation);
    EXPECT_EQ(context.periodGateFigure(), figure);
    // The status depends on the gate figure alone.
    EXPECT_EQ(status, passesPeriodGate(figure) ? kExtractOk : kExtractPeriodGate);
    // The value is recorded as the status and the gate figure, separated by a space.
    EXPECT_EQ(observer.values.at("22_status"),
              std::to_string(status) + " " + std::to_string(figure));
}

TEST_P(DriverRun, SameResultWithoutObserverAndOnRepeat) {
    std::vector<uint8_t> again(templateOut.size(), 0);
    int32_t againLength = 0;
    // No observer argument this time; the context, session and image are the same.
    EXPECT_EQ(context.extract(session, image, again, againLength), status);
    EXPECT_EQ(again, templateOut);
    EXPECT_EQ(againLength, length);
}

// The context keeps its rasters between calls: extractions of other sizes
// in between (larger, then smaller) leave nothing that changes the result.
TEST_P(DriverRun, SameResultAfterOtherSizesOnTheSameContext) {
    // 432 x 490 with a 600-byte template, then 260 x 300: smaller than the first, though still
    // larger than the run's image.
    const int32_t sizes[][3] = {{432, 490, 600}, {260, 300, 400}};
    for (const auto& size : sizes) {
        EngineSession other;
        ASSERT_EQ(configureSession(other, size[0], size[1], 500, size[2]), 0);
        const std::vector<uint8_t> otherImage = ridgePattern(size[0], size[1], 9.3);
        std::vector<uint8_t> otherTemplate(static_cast<std::size_t>(size[2]), 0);
        int32_t otherLength = 0;
        // The status is ignored here; only what the context keeps between calls matters.
        context.extract(other, otherImage, otherTemplate, otherLength);
    }
    std::vector<uint8_t> again(templateOut.size(), 0);
    int32_t againLength = 0;
    EXPECT_EQ(context.extract(session, image, again, againLength), status);
    EXPECT_EQ(again, templateOut);
    EXPECT_EQ(againLength, length);
}

// Three template sizes; each one reruns the whole fixture.
INSTANTIATE_TEST_SUITE_P(TemplateSizes, DriverRun, ::testing::Values(256, 400, 600));

}  // namespace
}  // namespace brellin
