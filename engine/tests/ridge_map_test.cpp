/*
 * Tests the ridge-map stage. The stage has four parts: a table of oriented kernels chosen by
 * period band and direction class, the oriented binarising filter, a 3 x 3 majority vote, and
 * makeRidgeMap, which runs the whole stage on one raster. The tests compare binariseOriented and
 * majority3x3 pixel by pixel with plain reference versions written here, using random inputs and
 * hand-built cases whose thresholds are worked out. The Maps helper holds a raster, a direction
 * map at half resolution and a period map at one eighth resolution, which is the layout the stage
 * reads. Stripe images with known ridge centres check that the whole stage marks ridges 0 and
 * valleys 200, that a perpendicular kernel loses the stripes, and that an 8-pixel frame always
 * ends as 200.
 */
#include "extract/ridge_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "frame_test_support.h"
#include "fvc_extractions.h"
#include "extract/driver.h"
#include "extract/ridge_kernels.h"

namespace brellin {
namespace {

// ---------------------------------------------------------------- kernels

int32_t weightSum(const RidgeKernel& k) {
    // Adds every weight of the (2r+1) x (2r+1) window; the thresholds checked below are derived
    // from this sum.
    int32_t sum = 0;
    for (int32_t dy = -k.radius; dy <= k.radius; ++dy) {
        for (int32_t dx = -k.radius; dx <= k.radius; ++dx) {
            sum += k.weight(dy, dx);
        }
    }
    return sum;
}

TEST(RidgeKernels, SizesSumsAndThresholds) {
    // The expected radii give windows of 7, 5 and 9 pixels for bands A, B and C.
    const int32_t radius[kRidgeBandCount] = {3, 2, 4};
    // The centre weight is 100, so these sums stay small, and a uniform grey gives a small,
    // exactly predictable response in the uniform-area tests.
    const int32_t sums[kRidgeBandCount][kRidgeClassCount] = {
        {-4, 2, -10, 2, -4, 2, -10, 2},
        {-2, 0, -6, 0, -2, 0, -6, 0},
        {-6, -18, -14, -18, -4, -18, -14, -18},
    };
    for (int32_t band = 0; band < kRidgeBandCount; ++band) {
        for (int32_t c = 0; c < kRidgeClassCount; ++c) {
            SCOPED_TRACE(testing::Message() << "band " << band << " class " << c);
            const RidgeKernel& k = ridgeKernel(band, c);
            const int32_t size = 2 * radius[band] + 1;
            EXPECT_EQ(k.radius, radius[band]);
            EXPECT_EQ(weightSum(k), sums[band][c]);
            // The centre always weighs 100.
            EXPECT_EQ(k.weight(0, 0), 100);
            if (band == kRidgeBandB && c == 4) {
                EXPECT_EQ(k.threshold, -25);
            } else {
                // The threshold is the weight sum scaled by the window area. Band A class 0 has
                // sum -4 and size 7, giving -4 x 49 = -196. Band C class 0 gives -6 x 81 = -486.
                EXPECT_EQ(k.threshold, weightSum(k) * size * size);
            }
        }
    }
}

TEST(RidgeKernels, SymmetriesBetweenClasses) {
    for (int32_t band = 0; band < kRidgeBandCount; ++band) {
        const RidgeKernel* k[kRidgeClassCount];
        for (int32_t c = 0; c < kRidgeClassCount; ++c) {
            k[c] = &ridgeKernel(band, c);
        }
        // Counts where class 4 departs from the transpose of class 0; every other relation below
        // must hold at every offset.
        int32_t class4Differences = 0;
        const int32_t r = k[0]->radius;
        for (int32_t dy = -r; dy <= r; ++dy) {
            for (int32_t dx = -r; dx <= r; ++dx) {
                SCOPED_TRACE(testing::Message() << "band " << band << " at " << dy << "," << dx);
                // Class 3 is class 1 transposed, and classes 5, 6 and 7 are classes 3, 2 and 1
                // flipped top to bottom. So, apart from the four band C entries of class 4, every
                // class follows from classes 0, 1 and 2.
                EXPECT_EQ(k[3]->weight(dy, dx), k[1]->weight(dx, dy));
                EXPECT_EQ(k[5]->weight(dy, dx), k[3]->weight(-dy, dx));
                EXPECT_EQ(k[6]->weight(dy, dx), k[2]->weight(-dy, dx));
                EXPECT_EQ(k[7]->weight(dy, dx), k[1]->weight(-dy, dx));
                class4Differences += k[4]->weight(dy, dx) != k[0]->weight(dx, dy) ? 1 : 0;
            }
        }
        // Band C class 4 is listed: four entries differ from the transpose.
        EXPECT_EQ(class4Differences, band == kRidgeBandC ? 4 : 0) << "band " << band;
    }
}

TEST(RidgeKernels, QuotedEntries) {
    struct Entry {
        int32_t band, c, dy, dx, weight;
    };
    // Spot values of the tables. The derived rows check the symmetry rules on listed entries; for
    // example, band A class 3 at (1, -3) equals class 1 at (-3, 1), which is -136.
    const Entry entries[] = {
        {kRidgeBandA, 0, -3, -3, -60},  {kRidgeBandA, 0, -2, 1, 0},
        {kRidgeBandA, 1, -3, 1, -136},  {kRidgeBandA, 1, 2, -3, -124},
        {kRidgeBandA, 2, 2, -2, -152},  {kRidgeBandB, 0, 2, 0, -120},
        {kRidgeBandB, 1, -2, 1, -123},  {kRidgeBandB, 2, 1, -2, -141},
        {kRidgeBandC, 0, -2, 3, 50},    {kRidgeBandC, 0, 2, -3, 50},
        {kRidgeBandC, 1, -4, 1, -280},  {kRidgeBandC, 2, 3, -3, -268},
        {kRidgeBandC, 4, 3, -2, 50},    {kRidgeBandC, 4, -4, 0, 50},
        // Derived classes.
        {kRidgeBandA, 4, 0, -3, -120},  {kRidgeBandA, 3, 1, -3, -136},
        {kRidgeBandA, 7, 3, 1, -136},   {kRidgeBandB, 6, -2, -1, -141},
        {kRidgeBandC, 5, 1, 4, -280},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(ridgeKernel(e.band, e.c).weight(e.dy, e.dx), e.weight)
            << "band " << e.band << " class " << e.c << " at " << e.dy << "," << e.dx;
    }
}

TEST(RidgeKernels, BandsAndClassesOfMapBytes) {
    // The pairs straddle each boundary: 35/36 enters band B, 65/66 returns to band A, and 104/105
    // enters band C. The extremes 0 and 255 are checked too.
    const std::pair<uint8_t, int32_t> bands[] = {
        {35, kRidgeBandA}, {36, kRidgeBandB},  {65, kRidgeBandB}, {66, kRidgeBandA},
        {104, kRidgeBandA}, {105, kRidgeBandC}, {0, kRidgeBandA}, {255, kRidgeBandC},
        {252, kRidgeBandC},
    };
    for (auto [period, band] : bands) {
        EXPECT_EQ(ridgeBand(period), band) << "period " << int{period};
    }
    // The classes are 15 wide and centred on multiples of 15. 7 is still class 0 and 8 is class 1,
    // while 113 to 120 wrap back to class 0. Anything above 120 is background and gives -1.
    const std::pair<uint8_t, int32_t> classes[] = {
        {0, 0},  {7, 0},  {8, 1},   {22, 1},  {23, 2},  {52, 3},   {53, 4},   {67, 4},
        {68, 5}, {82, 5}, {83, 6},  {97, 6},  {98, 7},  {112, 7},  {113, 0},  {120, 0},
        {121, -1}, {128, -1}, {130, -1}, {255, -1},
    };
    for (auto [direction, c] : classes) {
        EXPECT_EQ(ridgeDirectionClass(direction), c) << "direction " << int{direction};
    }
}

// ------------------------------------------------------- oriented filter

// Maps of one extraction's geometry, filled with one direction and period.
struct Maps {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> image;
    // One byte per 2 x 2 pixel cell, indexed (y / 2, x / 2).
    std::vector<uint8_t> directions;
    // One byte per 8 x 8 block, indexed (y / 8, x / 8).
    std::vector<uint8_t> periods;

    // Sizes use truncating division, so an odd width drops its last half cell and a width that is
    // not a multiple of 8 drops its partial block.
    Maps(int32_t w, int32_t h, uint8_t grey, uint8_t direction, uint8_t period)
        : width(w),
          height(h),
          image(static_cast<size_t>(w * h), grey),
          directions(static_cast<size_t>((w / 2) * (h / 2)), direction),
          periods(static_cast<size_t>((w / 8) * (h / 8)), period) {}

    // Row-major reference into image, used to set and read single pixels.
    uint8_t& at(int32_t y, int32_t x) { return image[static_cast<size_t>(y * width + x)]; }
};

// The filter as worded: every output from a copy of the input, whole rows
// 8 .. height-9 written with zeros in their side columns.
std::vector<uint8_t> referenceBinarise(const Maps& m) {
    // The copy keeps the grey of rows 0 to 7 and of the last 8 rows. Every sum below reads
    // m.image, never out, so no output depends on another output.
    std::vector<uint8_t> out = m.image;
    for (int32_t y = 8; y < m.height - 8; ++y) {
        for (int32_t x = 0; x < m.width; ++x) {
            uint8_t v = 0;
            // Columns within 8 of either side are written 0 rather than left grey.
            if (x >= 8 && x < m.width - 8) {
                const uint8_t d = m.directions[static_cast<size_t>((y >> 1) * (m.width / 2) + (x >> 1))];
                const uint8_t p = m.periods[static_cast<size_t>((y >> 3) * (m.width / 8) + (x >> 3))];
                // A direction above 120 marks background, which is written 200 without filtering.
                if (d > 120) {
                    v = 200;
                } else {
                    const RidgeKernel& k = ridgeKernel(ridgeBand(p), ridgeDirectionClass(d));
                    int32_t s = 0;
                    for (int32_t dy = -k.radius; dy <= k.radius; ++dy) {
                        for (int32_t dx = -k.radius; dx <= k.radius; ++dx) {
                            // The window reaches at most 4 pixels from (y, x). That stays inside
                            // the image because rows and columns within 8 of an edge are never
                            // filtered.
                            s += k.weight(dy, dx) * m.image[static_cast<size_t>((y + dy) * m.width + x + dx)];
                        }
                    }
                    // A response equal to the threshold still counts as ridge.
                    v = s <= k.threshold ? 0 : 200;
                }
            }
            out[static_cast<size_t>(y * m.width + x)] = v;
        }
    }
    return out;
}

TEST(RidgeMap, OrientedFilterMatchesTheWordedRulesOnNoise) {
    // Random grey values, directions (a quarter of them background) and
    // periods of every band; widths with and without a partial last block.
    std::mt19937 random(7);
    // 64 x 48 fills every map exactly, 61 x 37 leaves partial cells and blocks, and 264 x 304
    // leaves room for long direction runs.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{61, 37}, std::pair{264, 304}}) {
        Maps m(w, h, 0, 0, 0);
        for (auto& v : m.image) v = static_cast<uint8_t>(random());
        for (auto& v : m.directions) {
            const uint32_t r = random() % 160;
            // Draws of 0 to 120 keep their value (121 of 160). The other 39 draws become
            // background values from 121 to 255.
            v = static_cast<uint8_t>(r <= 120 ? r : 121 + random() % 135);
        }
        for (auto& v : m.periods) v = static_cast<uint8_t>(random());
        // Long runs of one direction too, so that whole groups share a kernel.
        for (size_t i = 0; i < m.directions.size() / 2; ++i) {
            // Each run of 40 consecutive cells shares one direction, cycling through 0 to 120.
            m.directions[i] = static_cast<uint8_t>((i / 40) % 121);
        }
        // binariseOriented rewrites m.image in place, so the reference must be computed first.
        const std::vector<uint8_t> expected = referenceBinarise(m);
        ASSERT_TRUE(binariseOriented(w, h, m.image, m.directions, m.periods));
        EXPECT_EQ(m.image, expected) << w << " x " << h;
    }
}

struct UniformCase {
    uint8_t direction;
    uint8_t period;
    uint8_t grey;
    uint8_t expected;
};

TEST(RidgeMap, UniformAreaAgainstTheThreshold) {
    // Response g x (weight sum), ridge when at most the threshold.
    const UniformCase cases[] = {
        {0, 80, 49, 0},    {0, 80, 48, 200},   // band A class 0: sum -4, T -196
        {15, 80, 49, 0},   {15, 80, 50, 200},  // band A class 1: sum 2, T 98
        {15, 50, 0, 0},    {15, 50, 255, 0},   // band B class 1: sum 0, T 0
        {60, 50, 13, 0},   {60, 50, 12, 200},  // band B class 4: sum -2, T -25
        {0, 50, 25, 0},    {0, 50, 24, 200},   // band B class 0: sum -2, T -50
        {60, 110, 81, 0},  {60, 110, 80, 200}, // band C class 4: sum -4, T -324
        {120, 80, 49, 0},  {120, 80, 48, 200}, // 120 is class 0
        {121, 80, 0, 200}, {200, 80, 255, 200}, // background whatever the grey
    };
    // The image is uniform, so every filtered pixel sees the same window and the response is grey
    // x weight sum. For band B class 4 (sum -2, threshold -25), grey 13 gives -26, which is ridge
    // (0), and grey 12 gives -24, which is 200.
    for (const UniformCase& c : cases) {
        Maps m(40, 40, c.grey, c.direction, c.period);
        ASSERT_TRUE(binariseOriented(m.width, m.height, m.image, m.directions, m.periods));
        EXPECT_EQ(m.at(20, 20), c.expected) << "direction " << int{c.direction} << " period "
                                            << int{c.period} << " grey " << int{c.grey};
        // The side columns of a written row are 0; the frame rows keep their grey.
        EXPECT_EQ(m.at(20, 3), 0);
        EXPECT_EQ(m.at(3, 20), c.grey);
    }
}

// ---------------------------------------------------------- majority vote

std::vector<uint8_t> referenceMajority(const std::vector<uint8_t>& in, int32_t w, int32_t h) {
    // Border rows and columns become 200. Each interior output sums nine input bytes, so 909 is
    // reached by five 200s (1000) but not four (800), and by a uniform grey of 101 (909) but not
    // 100 (900).
    std::vector<uint8_t> out = in;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (y == 0 || x == 0 || y == h - 1 || x == w - 1) {
                out[static_cast<size_t>(y * w + x)] = 200;
                continue;
            }
            int32_t s = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    s += in[static_cast<size_t>((y + dy) * w + x + dx)];
                }
            }
            out[static_cast<size_t>(y * w + x)] = s >= 909 ? 200 : 0;
        }
    }
    return out;
}

TEST(RidgeMap, MajorityVoteFromInputValues) {
    std::mt19937 random(3);
    // 3 x 3 has a single interior pixel; the larger sizes mix odd and even dimensions.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{17, 9}, std::pair{64, 40}}) {
        std::vector<uint8_t> image(static_cast<size_t>(w * h));
        // Mostly a 0/200 map, with some grey as in the frame rows.
        for (auto& v : image) {
            const uint32_t r = random() % 10;
            // About 40% 0, 40% 200 and 20% any byte.
            v = static_cast<uint8_t>(r < 4 ? 0 : r < 8 ? 200 : random());
        }
        const std::vector<uint8_t> expected = referenceMajority(image, w, h);
        ASSERT_TRUE(majority3x3(w, h, image));
        EXPECT_EQ(image, expected) << w << " x " << h;
    }
}

TEST(RidgeMap, MajorityVoteCases) {
    struct Case {
        const char* name;
        uint8_t background;
        int32_t set;          // pixels of the 3 x 3 window given `value`
        uint8_t value;
        uint8_t expected;     // the window's centre afterwards
    };
    const Case cases[] = {
        {"lone ridge pixel", 200, 1, 0, 200},
        {"lone other pixel", 0, 1, 200, 0},
        {"four of nine other", 0, 4, 200, 0},
        {"five of nine other", 0, 5, 200, 200},
        {"grey summing to 900", 100, 0, 0, 0},
        {"grey summing to 909", 101, 0, 0, 200},
    };
    for (const Case& c : cases) {
        constexpr int32_t w = 9;
        // Every case uses a 9 x 9 image with the window centred at (4, 4).
        std::vector<uint8_t> image(w * w, c.background);
        // Fill the window of the centre (4, 4) in reading order, centre first.
        const int32_t order[9][2] = {{4, 4}, {3, 3}, {3, 4}, {3, 5}, {4, 3},
                                     {4, 5}, {5, 3}, {5, 4}, {5, 5}};
        // The first `set` entries of the order get `value`, starting with the centre.
        for (int32_t i = 0; i < c.set; ++i) {
            image[static_cast<size_t>(order[i][0] * w + order[i][1])] = c.value;
        }
        // The pixels around the window agree with the background so they
        // do not change the centre's window.
        ASSERT_TRUE(majority3x3(w, w, image));
        EXPECT_EQ(image[4 * w + 4], c.expected) << c.name;
        // The corner and the right-edge pixel of the centre row are border, so they are 200
        // whatever the background.
        EXPECT_EQ(image[0], 200) << c.name;
        EXPECT_EQ(image[4 * w + w - 1], 200) << c.name;
    }
}

// ------------------------------------------------------------- whole stage

struct StripeCase {
    uint8_t direction;  // 1.5-degree units, 15 per class
    uint8_t period;     // tenths of a pixel: the band and the stripe spacing
};

class RidgeMapStripes : public testing::TestWithParam<StripeCase> {
protected:
    // 96 pixels is 12 blocks of 8 per side.
    static constexpr int32_t kSize = 96;

    // Cosine stripes along the case's direction: dark ridge centres, light
    // valley centres, spacing period / 10 pixels across the stripes; the
    // maps carry the given kernel direction. phase_: 0 at a ridge centre,
    // 0.5 at a valley centre.
    Maps stripes(uint8_t kernelDirection) {
        const StripeCase c = GetParam();
        Maps m(kSize, kSize, 0, kernelDirection, c.period);
        // direction x 1.5 degrees, in radians; for example, direction 60 is 90 degrees.
        const double angle = c.direction * 1.5 * std::numbers::pi / 180.0;
        phase_.assign(kSize * kSize, 0.0);
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                // t counts periods along the normal (-sin, cos) to the stripes; its fractional
                // part is the phase.
                const double t = (-x * std::sin(angle) + y * std::cos(angle)) / spacing();
                const double p = t - std::floor(t);
                phase_[static_cast<size_t>(y * kSize + x)] = p;
                // Grey is 28 at phase 0 (ridge centre) and 228 at phase 0.5 (valley centre).
                m.at(y, x) = static_cast<uint8_t>(
                    std::lround(128 - 100 * std::cos(2 * std::numbers::pi * p)));
            }
        }
        return m;
    }
    double spacing() const { return GetParam().period / 10.0; }
    // Distance in pixels across the stripes from the nearest ridge centre.
    double fromRidge(int32_t y, int32_t x) const {
        const double p = phase_[static_cast<size_t>(y * kSize + x)];
        // For example, spacing 8.4 and phase 0.9 give 0.1 x 8.4 = 0.84 pixels.
        return std::min(p, 1 - p) * spacing();
    }
    // Inside the frame, away from the pixels whose vote sees the frame.
    static bool inner(int32_t y, int32_t x) {
        return y >= 12 && x >= 12 && y < kSize - 12 && x < kSize - 12;
    }

    // Filled by stripes() and read by fromRidge(), so stripes() must run before any distance is
    // asked for.
    std::vector<double> phase_;
};

TEST_P(RidgeMapStripes, RidgeCentresAreRidgeAndValleysAreNot) {
    // The maps carry the stripes' own direction, so the matching kernel class is used.
    Maps m = stripes(GetParam().direction);
    ASSERT_TRUE(makeRidgeMap(kSize, kSize, m.image, m.directions, m.periods));
    int32_t ridges = 0;
    int32_t valleys = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const uint8_t v = m.at(y, x);
            ASSERT_TRUE(v == 0 || v == 200);
            // Every pixel within 8 of an edge must be 200 after the whole stage.
            if (y < 8 || x < 8 || y >= kSize - 8 || x >= kSize - 8) {
                ASSERT_EQ(v, 200) << "frame at " << y << "," << x;
            }
            if (!inner(y, x)) {
                continue;
            }
            const double d = fromRidge(y, x);
            // Pixels within half a pixel of a ridge centre must be 0 and those within half a pixel
            // of a valley centre must be 200. Pixels in between are not checked.
            if (d <= 0.5) {
                ++ridges;
                EXPECT_EQ(v, 0) << "ridge centre at " << y << "," << x;
            } else if (spacing() / 2 - d <= 0.5) {
                ++valleys;
                EXPECT_EQ(v, 200) << "valley centre at " << y << "," << x;
            }
        }
    }
    // Makes sure both checks actually ran on enough pixels for every spacing.
    EXPECT_GT(ridges, 100);
    EXPECT_GT(valleys, 100);
}

TEST_P(RidgeMapStripes, FilteredAcrossTheStripesTheyAreLost) {
    // The kernel of the perpendicular direction does not reproduce the
    // stripes: many pixels disagree with the dark half of each period.
    Maps m = stripes(static_cast<uint8_t>((GetParam().direction + 60) % 120));
    ASSERT_TRUE(makeRidgeMap(kSize, kSize, m.image, m.directions, m.periods));
    int32_t checked = 0;
    int32_t wrong = 0;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            if (inner(y, x)) {
                ++checked;
                // Dark means within a quarter spacing of a ridge centre, which is half of each
                // period.
                const bool dark = fromRidge(y, x) < spacing() / 4;
                wrong += (m.at(y, x) == 0) != dark ? 1 : 0;
            }
        }
    }
    // More than a third of the inner pixels must disagree with that dark/light split.
    EXPECT_GT(wrong, checked / 3);
}

std::vector<StripeCase> stripeCases() {
    // Three periods times eight class centres gives 24 cases.
    std::vector<StripeCase> cases;
    for (uint8_t period : {50, 84, 110}) {         // bands B, A, C
        for (uint8_t direction = 0; direction < 120; direction += 15) {  // classes 0..7
            cases.push_back({direction, period});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RidgeMap, RidgeMapStripes, testing::ValuesIn(stripeCases()),
                         [](const testing::TestParamInfo<StripeCase>& info) {
                             // Builds names such as direction15period84, since each instantiation
                             // needs a distinct identifier.
                             return "direction" + std::to_string(info.param.direction) + "period" +
                                    std::to_string(info.param.period);
                         });

TEST(RidgeMap, FrameIsOtherWhateverItHeld) {
    for (uint8_t grey : {0, 60, 255}) {
        // Period 80 falls in band A and direction 0 in class 0, so the threshold is -196 and the
        // response is -4 x grey. Grey 0 gives 200, while 60 and 255 give 0.
        Maps m(48, 40, grey, 0, 80);
        ASSERT_TRUE(makeRidgeMap(m.width, m.height, m.image, m.directions, m.periods));
        for (int32_t y = 0; y < m.height; ++y) {
            for (int32_t x = 0; x < m.width; ++x) {
                if (y < 8 || x < 8 || y >= m.height - 8 || x >= m.width - 8) {
                    ASSERT_EQ(m.at(y, x), 200) << "grey " << int{grey} << " at " << y << "," << x;
                }
            }
        }
        // Uniform grey 60 is ridge for band A class 0 (60 >= 49), and the
        // vote keeps it, next to the frame too.
        EXPECT_EQ(m.at(20, 20), grey >= 49 ? 0 : 200);
    }
    // Tiny images are all frame.
    Maps tiny(12, 10, 0, 0, 0);
    // In a 12 x 10 image every row and column lies within 8 of an edge, so all 120 pixels are
    // frame.
    ASSERT_TRUE(makeRidgeMap(tiny.width, tiny.height, tiny.image, tiny.directions, tiny.periods));
    EXPECT_EQ(tiny.image, std::vector<uint8_t>(120, 200));
}

TEST(RidgeMap, BuffersTooSmallAreRefusedUntouched) {
    Maps m(48, 40, 90, 0, 80);
    const std::vector<uint8_t> before = m.image;
    // Spans let first() shorten each buffer by one byte.
    std::span<uint8_t> image(m.image);
    std::span<const uint8_t> directions(m.directions);
    std::span<const uint8_t> periods(m.periods);
    EXPECT_FALSE(makeRidgeMap(48, 40, image.first(48 * 40 - 1), directions, periods));
    EXPECT_FALSE(makeRidgeMap(48, 40, image, directions.first(directions.size() - 1), periods));
    EXPECT_FALSE(makeRidgeMap(48, 40, image, directions, periods.first(periods.size() - 1)));
    EXPECT_FALSE(makeRidgeMap(0, 40, image, directions, periods));
    EXPECT_FALSE(makeRidgeMap(48, -1, image, directions, periods));
    // 48 x 41 needs 1968 bytes, more than the 1920 present; 49 x 40 needs 1960.
    EXPECT_FALSE(majority3x3(48, 41, image));
    EXPECT_FALSE(setFrameToOther(49, 40, image));
    // None of the refused calls wrote any byte.
    EXPECT_EQ(m.image, before);
}

// ------------------------------------------------------ real fingerprints

TEST(RidgeMapOnRealFingerprints, HalfOfTheForegroundIsRidge) {
    // FCC_SHARED_DATA_DIR is a compile-time path macro; without that directory the test is
    // skipped, not failed.
    const std::filesystem::path root = FCC_SHARED_DATA_DIR;
    if (!std::filesystem::is_directory(root)) {
        GTEST_SKIP() << "no sample fingerprints at " << root;
    }
    for (const fvc::RealSample& sample : fvc::kRealSamples) {
        SCOPED_TRACE(sample.file);
        testing_support::RecordingObserver observer;
        ASSERT_TRUE(fvc::recordExtraction(root / sample.file, sample, observer));
        // The stage's inputs as the extraction held them before step 16.
        testing_support::RecordedRaster image = observer.rasters.at("12_smooth");
        const testing_support::RecordedRaster& directions = observer.rasters.at("11_dir");
        const testing_support::RecordedRaster& periods = observer.rasters.at("15_period");
        const int32_t w = image.width;
        const int32_t h = image.height;
        ASSERT_TRUE(makeRidgeMap(w, h, image.pixels, directions.pixels, periods.pixels));
        int32_t foreground = 0;
        int32_t ridge = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = image.at(y, x);
                ASSERT_TRUE(v == 0 || v == 200);
                if (y < 8 || x < 8 || y >= h - 8 || x >= w - 8) {
                    ASSERT_EQ(v, 200);
                } else if (directions.at(y / 2, x / 2) <= 120) {
                    ++foreground;
                    ridge += v == 0 ? 1 : 0;
                }
            }
        }
        // Ridges and valleys of a fingerprint are about equally wide.
        EXPECT_GT(foreground, w * h / 4);
        // The ridge share must lie between 35% and 65% of the foreground.
        EXPECT_GT(ridge, foreground * 35 / 100);
        EXPECT_LT(ridge, foreground * 65 / 100);
    }
}

}  // namespace
}  // namespace brellin
