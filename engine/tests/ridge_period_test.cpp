/*
 * Tests ridge-period estimation: the compile-time tables of signature read offsets and Gaussian
 * fill weights, measurePeriods, gap filling, the deviation figure of a period map, and
 * estimateRidgePeriods on whole images. measurePeriods turns each block's signature into a period
 * in tenths of a pixel or a kPeriod code. Gap filling works along lines with interpolatePeriodLine
 * and in two dimensions with fillPeriodGaps. Signatures are built from anchor points with integer
 * linear interpolation, so each case sets its extrema, spacings and contrast by hand. The
 * real-image test runs the preceding stages in driver order before estimating periods, then checks
 * the classes, the periods and the gate figure.
 */
#include "extract/ridge_period.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "extract/direction_field.h"
#include "extract/driver.h"
#include "extract/prenormalise.h"
#include "extract/ridge_period_tables.h"
#include "fvc_images.h"
#include "session.h"

namespace brellin {
namespace {

// ---------------------------------------------------------------------------
// Tables

TEST(SignatureOffsets, ReadsLieAcrossTheRidgesAtTheirSampleDistance) {
    // For each class, at 22.5-degree steps, every read of sample n must lie inside the reach
    // bounds and project about n - 12 pixels across the ridges.
    const SignatureOffsetTable& table = signatureOffsets();
    for (int32_t c = 0; c < kPeriodClasses; ++c) {
        const double a = 22.5 * c * std::numbers::pi / 180.0;
        for (int32_t n = 0; n < kSignatureLength; ++n) {
            for (const SignatureRead& r : table[c][n]) {
                ASSERT_GE(r.dy, -kSignatureReachBefore);
                ASSERT_LE(r.dy, kSignatureReachAfter);
                ASSERT_GE(r.dx, -kSignatureReachBefore);
                ASSERT_LE(r.dx, kSignatureReachAfter);
                // Projection on the normal N = (sin a, -cos a) near n - 12,
                // on the ridge direction T = (cos a, sin a) within -4 .. +3.
                const double across = r.dx * std::sin(a) - r.dy * std::cos(a);
                const double along = r.dx * std::cos(a) + r.dy * std::sin(a);
                // The tolerance of 1.5 absorbs the flooring of both coordinates.
                ASSERT_NEAR(across, n - 12, 1.5) << "class " << c << " sample " << n;
                ASSERT_GE(along, -5.5) << "class " << c << " sample " << n;
                ASSERT_LE(along, 4.5) << "class " << c << " sample " << n;
            }
        }
    }
}

// The table is compile-time data: every read of the slanted classes
// against the rule that defines it, with the run-time sine and cosine.
TEST(SignatureOffsets, SlantedClassesAreTheFlooredLibraryProjections) {
    const SignatureOffsetTable& table = signatureOffsets();
    // Starts at 1: class 0 is checked through quoted reads instead.
    for (int32_t c = 1; c < kPeriodClasses; ++c) {
        if (c == 4) {
            continue;  // listed read by read
        }
        const double angle = 22.5 * c * std::numbers::pi / 180.0;
        const double sine = std::sin(angle);
        const double cosine = std::cos(angle);
        for (int32_t n = 0; n < kSignatureLength; ++n) {
            // k is the position across the ridges (-12 to 11) and s the position along them (-4 to
            // 3).
            const int32_t k = n - 12;
            for (int32_t m = 0; m < kSignatureReads; ++m) {
                const int32_t s = m - 4;
                // Flooring, not rounding. For class 0 this formula gives dx = s and dy = -k, so
                // sample 0 reads row +12 at columns -4 to 3, as quoted below.
                double dx = std::floor(k * sine + s * cosine);
                double dy = std::floor(s * sine - k * cosine);
                // Classes 2 and 6: the two terms cancel exactly for |k| = |s|,
                // and those zeros count as negative on one side.
                if ((c == 2 && k + s == 0) || (c == 6 && k == s)) {
                    dx = (c == 2 ? k > 0 : s < 0) ? -1 : 0;
                }
                if ((c == 2 && s == k) || (c == 6 && s + k == 0)) {
                    dy = (c == 2 ? k > 0 : s < 0) ? -1 : 0;
                }
                ASSERT_EQ(table[c][n][m].dx, static_cast<int32_t>(dx))
                    << "class " << c << " sample " << n << " read " << m;
                ASSERT_EQ(table[c][n][m].dy, static_cast<int32_t>(dy))
                    << "class " << c << " sample " << n << " read " << m;
            }
        }
    }
}

TEST(SignatureOffsets, QuotedReads) {
    const SignatureOffsetTable& table = signatureOffsets();
    // Sorted (dy, dx) pairs, so the comparison ignores the order of reads.
    auto reads = [&](int32_t c, int32_t n) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const SignatureRead& r : table[c][n]) {
            out.emplace_back(r.dy, r.dx);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    using Reads = std::vector<std::pair<int32_t, int32_t>>;
    // Class 2, sample 12: two reads land on (-3, -3) and two on (0, 0).
    EXPECT_EQ(reads(2, 12),
              (Reads{{-3, -3}, {-3, -3}, {-2, -2}, {-1, -1}, {0, 0}, {0, 0}, {1, 1}, {2, 2}}));
    // Class 0: row yc + 12 - n, columns xc - 4 .. xc + 3.
    EXPECT_EQ(reads(0, 0),
              (Reads{{12, -4}, {12, -3}, {12, -2}, {12, -1}, {12, 0}, {12, 1}, {12, 2}, {12, 3}}));
    // Class 4, samples 4 and 8 are listed pixel by pixel.
    EXPECT_EQ(reads(4, 4),
              (Reads{{-4, -9}, {-3, -9}, {-2, -9}, {-1, -8}, {0, -8}, {1, -9}, {2, -9}, {3, -8}}));
    EXPECT_EQ(reads(4, 8),
              (Reads{{-4, -5}, {-3, -5}, {-2, -5}, {-1, -5}, {0, -4}, {1, -5}, {2, -4}, {3, -4}}));
    EXPECT_EQ(reads(4, 23),
              (Reads{{-5, 10}, {-4, 10}, {-3, 10}, {-2, 11}, {-1, 11}, {0, 11}, {1, 11}, {2, 11}}));
}

TEST(PeriodFillWeights, GaussianOfOneBlock) {
    for (int32_t dy = -3; dy <= 3; ++dy) {
        for (int32_t dx = -3; dx <= 3; ++dx) {
            // The centre is 1000 / (2 pi) = 159.2, which rounds to 159. At distance 1 the value is
            // 159.2 x e^-0.5 = 96.5, which rounds to 97.
            const double w =
                std::round(1000.0 * std::exp(-(dx * dx + dy * dy) / 2.0) / (2 * std::numbers::pi));
            EXPECT_EQ(kPeriodFillWeights[dy + 3][dx + 3], static_cast<int32_t>(w)) << dy << "," << dx;
        }
    }
}

// ---------------------------------------------------------------------------
// Signatures to periods

using Anchors = std::vector<std::pair<int32_t, int32_t>>;

// A smoothed signature through the given (position, value) points, linear
// in between; the first point is at 0 and the last at 23.
std::vector<uint8_t> signatureThrough(const Anchors& anchors) {
    // Positions not covered by anchors stay 0. The division truncates towards zero: going from 150
    // at 0 to 40 at 8, position 1 gets 150 + (-110 / 8) = 137.
    std::vector<uint8_t> s(kSignatureLength);
    for (size_t i = 0; i + 1 < anchors.size(); ++i) {
        const auto [p0, v0] = anchors[i];
        const auto [p1, v1] = anchors[i + 1];
        for (int32_t p = p0; p <= p1; ++p) {
            s[p] = static_cast<uint8_t>(v0 + (v1 - v0) * (p - p0) / (p1 - p0));
        }
    }
    return s;
}

// Minima (value 40) at the given positions, maxima (200) half way between.
std::vector<uint8_t> signatureWithMinima(const std::vector<int32_t>& minima) {
    // For example, minima {3, 11, 19} give anchors 120 at 0, 40 at 3, 200 at 7, 40 at 11, 200 at
    // 15, 40 at 19 and 120 at 23.
    Anchors anchors{{0, 120}};
    for (size_t i = 0; i < minima.size(); ++i) {
        if (i > 0) {
            anchors.emplace_back((minima[i - 1] + minima[i]) / 2, 200);
        }
        anchors.emplace_back(minima[i], 40);
    }
    anchors.emplace_back(23, 120);
    return signatureThrough(anchors);
}

// The value measured for one block (the only interior one of a 3 x 3 grid).
int32_t measureOne(const std::vector<uint8_t>& signature) {
    // Three by three blocks of a 24 x 24 image, all of class 0. Values start at 99, so the checks
    // show the border blocks are written 0.
    std::vector<uint8_t> classes(9, 0);
    std::vector<uint8_t> signatures(9 * kSignatureLength, 0);
    std::copy(signature.begin(), signature.end(), signatures.begin() + 4 * kSignatureLength);
    std::vector<int32_t> values(9, 99);
    measurePeriods(24, 24, classes, signatures, values);
    for (const int32_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
        EXPECT_EQ(values[i], 0);
    }
    return values[4];
}

TEST(MeasurePeriods, PeriodFromExtrema) {
    struct Case {
        const char* what;
        Anchors anchors;
        int32_t expected;
    };
    const Case cases[] = {
        {"one minimum and one maximum 4 apart", {{0, 150}, {8, 40}, {12, 200}, {23, 150}}, 80},
        {"from the minima", {{0, 150}, {3, 40}, {7, 200}, {11, 40}, {15, 200}, {19, 40}, {23, 150}}, 80},
        {"from the maxima", {{0, 40}, {5, 200}, {10, 40}, {15, 200}, {23, 40}}, 100},
        {"minima 3 apart", {{0, 150}, {6, 40}, {8, 150}, {9, 40}, {23, 200}}, kPeriodUnusable},
        {"no extremum", {{0, 20}, {23, 220}}, kPeriodUnusable},
        {"above 200", {{0, 150}, {1, 40}, {12, 200}, {23, 100}}, kPeriodUnusable},
        {"maximum of 19 dropped: two minima in a row", {{0, 100}, {4, 10}, {8, 19}, {12, 5}, {23, 100}},
         kPeriodUnusable},
        {"maximum of 20 kept, but faint", {{0, 100}, {4, 10}, {8, 20}, {12, 5}, {23, 100}},
         kPeriodFaint},
        {"minimum of 231 dropped: two maxima in a row",
         {{0, 200}, {4, 40}, {8, 250}, {12, 231}, {16, 250}, {23, 200}}, kPeriodUnusable},
        {"minimum of 230 kept", {{0, 200}, {4, 40}, {8, 250}, {12, 230}, {16, 250}, {23, 200}}, 80},
        {"spacings 4, 4, 7 exceed tolerance 2",
         {{0, 150}, {1, 40}, {5, 200}, {9, 40}, {16, 200}, {23, 100}}, kPeriodIrregular},
        {"spacings 5, 5, 8 within tolerance 3",
         {{0, 150}, {1, 40}, {6, 200}, {11, 40}, {19, 200}, {23, 100}}, 100},
        {"contrast 14 below 15", {{0, 150}, {4, 100}, {8, 114}, {12, 100}, {23, 150}}, kPeriodFaint},
        {"contrast 15 enough", {{0, 150}, {4, 100}, {8, 115}, {12, 100}, {23, 150}}, 80},
        {"contrast 24 below 25 at period 100",
         {{0, 150}, {2, 100}, {7, 124}, {12, 100}, {23, 150}}, kPeriodFaint},
    };
    // Periods are in tenths of a pixel. A minimum and a maximum 4 apart make half a period, so the
    // period is 8 pixels, or 80. Maxima at 5 and 15 give 100.
    for (const Case& c : cases) {
        EXPECT_EQ(measureOne(signatureThrough(c.anchors)), c.expected) << c.what;
    }
}

TEST(FindSignatureExtrema, KeepsAtMostTenAndSkipsCloseRepeats) {
    // Extrema at every odd position 1 .. 21: eleven of them.
    Anchors zigzag{{0, 120}};
    // Minima fall where p % 4 == 1 (1, 5, ..., 21) and maxima at 3, 7, ..., 19.
    for (int32_t p = 1; p <= 21; p += 2) {
        zigzag.emplace_back(p, (p % 4 == 1) ? 40 : 200);
    }
    zigzag.emplace_back(23, 120);
    const std::vector<uint8_t> s = signatureThrough(zigzag);
    const SignatureExtrema e = findSignatureExtrema(std::span<const uint8_t, kSignatureLength>(s));
    ASSERT_EQ(e.count, kMaxSignatureExtrema);
    // Only the first ten are kept, so the extremum at 21 is dropped.
    EXPECT_EQ(e.position[9], 19);
    // Extrema 2 apart give a period of 4 pixels, which is 40.
    EXPECT_EQ(measureOne(s), 40);

    // A flat-bottomed minimum is recorded once, at its first position.
    const std::vector<uint8_t> flat = {90, 80, 70, 60, 60, 60, 70, 80, 90, 90, 90, 90,
                                       90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
    const SignatureExtrema f = findSignatureExtrema(std::span<const uint8_t, kSignatureLength>(flat));
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.position[0], 3);
    EXPECT_EQ(f.kind[0], kSignatureMinimum);
    EXPECT_EQ(f.position[1], 8);  // the plateau's first rise stops there
    EXPECT_EQ(f.kind[1], kSignatureMaximum);
}

// A 7 x 7 grid whose 25 interior blocks measure 80, except the centre
// block, which measures 100 and whose neighbours may include one 75.
TEST(MeasurePeriods, OutOfLineBlockIsRejectedThenRefilled) {
    for (const bool with75 : {false, true}) {
        const int32_t side = 7;
        // Interior blocks 1 to 5 get minima 8 apart (80) and the centre gets minima 10 apart
        // (100). With with75, the corner block has minima 7 and 8 apart, a mean of 7.5 pixels,
        // which is 75.
        std::vector<uint8_t> classes(side * side, 0);
        std::vector<uint8_t> signatures(side * side * kSignatureLength, 0);
        auto put = [&](int32_t j, int32_t k, const std::vector<uint8_t>& s) {
            std::copy(s.begin(), s.end(), signatures.begin() + (j * side + k) * kSignatureLength);
        };
        for (int32_t j = 1; j <= 5; ++j) {
            for (int32_t k = 1; k <= 5; ++k) {
                put(j, k, signatureWithMinima({3, 11, 19}));
            }
        }
        put(3, 3, signatureWithMinima({2, 12, 22}));
        if (with75) {
            put(1, 1, signatureWithMinima({3, 10, 18}));
        }
        std::vector<int32_t> values(side * side, 0);
        measurePeriods(side * 8, side * 8, classes, signatures, values);
        EXPECT_EQ(values[1 * side + 1], with75 ? 75 : 80);
        // Mean of the neighbours 80 or (23 x 80 + 75) / 24 = 79.
        EXPECT_EQ(values[3 * side + 3], with75 ? kPeriodOutOfLine : 100);

        // Filling must replace the out-of-line code with a value between its neighbours' 75 and
        // 80.
        fillPeriodGaps(side * 8, side * 8, values);
        if (with75) {
            EXPECT_GE(values[3 * side + 3], 75);
            EXPECT_LE(values[3 * side + 3], 80);
        }
        // The border rows and columns of the block grid stay 0.
        for (int32_t i = 0; i < side; ++i) {
            EXPECT_EQ(values[i], 0);
            EXPECT_EQ(values[(side - 1) * side + i], 0);
            EXPECT_EQ(values[i * side], 0);
            EXPECT_EQ(values[i * side + side - 1], 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Filling

TEST(InterpolatePeriodLine, Runs) {
    struct Case {
        const char* what;
        std::vector<int32_t> in;
        std::vector<int32_t> expected;
    };
    // 40 blocks with zero ends and valid 80s. A run at 30 and 31 lies between 60 at 29 and 90 at
    // 32, so the step (90 - 60) / 3 = 10 gives 70 and 80.
    std::vector<int32_t> long29(40, 80);
    long29[0] = long29[39] = 0;
    long29[29] = 60;
    long29[30] = long29[31] = -1;
    long29[32] = 90;
    std::vector<int32_t> long29Filled = long29;
    long29Filled[30] = 70;
    long29Filled[31] = 80;
    // In the first case, 80 at index 1 and 120 at index 6 are five steps apart, so the step is 8:
    // 88, 96, the zero at 4 kept, then 112. In the third case, the trailing run at 6 takes the 90
    // before it.
    const Case cases[] = {
        {"between two valid blocks, zero skipped but counted",
         {0, 80, -1, -1, 0, -1, 120, 0}, {0, 80, 88, 96, 0, 112, 120, 0}},
        {"step truncates towards zero", {0, 80, -1, 91, 0}, {0, 80, 86, 91, 0}},
        {"run at the start copies the value after it",
         {0, -1, 0, -2, 90, 90, -1, 0}, {0, 90, 0, 90, 90, 90, 90, 0}},
        {"nothing valid", {0, -1, -3, 0, -1, 0}, {0, -1, -3, 0, -1, 0}},
        {"nothing to fill", {0, 80, 90, 0}, {0, 80, 90, 0}},
        {"column 29 starts a run like any other", long29, long29Filled},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> out = c.in;
        // The arguments are input, output, stride and count; the input is read from c.in and
        // results are written to out.
        interpolatePeriodLine(c.in, out, 1, static_cast<int32_t>(c.in.size()));
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(InterpolatePeriodLine, StridedColumn) {
    // Column 1 of a 3-wide grid: 0, 100, -1, -1, 70, 0.
    std::vector<int32_t> in = {0, 0, 0, 0, 100, 0, 0, -1, 0, 0, -1, 0, 0, 70, 0, 0, 0, 0};
    std::vector<int32_t> out = in;
    // Offset 1 and stride 3 select indices 1, 4, ..., 16. 100 at 4 and 70 at 13 are three steps
    // apart, so the step is -10.
    interpolatePeriodLine(std::span<const int32_t>(in).subspan(1), std::span(out).subspan(1), 3, 6);
    EXPECT_EQ(out[7], 90);
    EXPECT_EQ(out[10], 80);
    EXPECT_EQ(out[4], 100);
}

TEST(FillPeriodGaps, BlocksWithoutAnyValidBlockKeepTheirCode) {
    // 6 x 5 grid: interior blocks all unusable except background zeros.
    const int32_t bc = 6, br = 5;
    std::vector<int32_t> values(bc * br, 0);
    for (int32_t j = 1; j <= br - 2; ++j) {
        for (int32_t k = 1; k <= bc - 2; ++k) {
            // Column 2 holds background zeros; the other blocks alternate by row between
            // kPeriodUnusable and one less. Neither is a valid period, so nothing may change.
            values[j * bc + k] = (k == 2) ? 0 : kPeriodUnusable - (j % 2);
        }
    }
    const std::vector<int32_t> before = values;
    fillPeriodGaps(bc * 8, br * 8, values);
    EXPECT_EQ(values, before);
}

TEST(FillPeriodGaps, LoneValidBlockSpreadsOverTheWholeGrid) {
    const int32_t bc = 12, br = 12;
    std::vector<int32_t> values(bc * br, 0);
    for (int32_t j = 1; j <= br - 2; ++j) {
        for (int32_t k = 1; k <= bc - 2; ++k) {
            values[j * bc + k] = kPeriodIrregular;
        }
    }
    // A single valid block in an otherwise irregular interior.
    values[5 * bc + 5] = 90;
    fillPeriodGaps(bc * 8, br * 8, values);
    for (int32_t j = 0; j < br; ++j) {
        for (int32_t k = 0; k < bc; ++k) {
            const bool border = j == 0 || k == 0 || j == br - 1 || k == bc - 1;
            const int32_t v = values[j * bc + k];
            // The Gaussian pass reaches the 7 x 7 window, the row pass
            // those rows, the column pass the rest.
            ASSERT_EQ(v, border ? 0 : 90) << j << "," << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Deviation

TEST(UpdatePeriodDeviation, MeanOfNonZeroBytesAgainstReference) {
    struct Case {
        std::vector<uint8_t> map;
        double expected;
    };
    const Case cases[] = {
        {{}, 17.791666666666668},
        {{0, 0, 0}, 17.791666666666668},
        {{255, 255, 0, 255}, 17.791666666666668},
        {{0, 80, 80, 0}, 0.43750000000000033},
        {{84, 85, 0}, 0.031249999999999705},
        {{132, 0}, 4.979166666666667},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updatePeriodDeviation(c.map), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Whole stage on synthetic stripes

struct Padded {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
};

Padded stripes(int32_t width, int32_t height, const std::function<uint8_t(int32_t, int32_t)>& grey) {
    // Row-major, one grey(y, x) per pixel.
    Padded p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            p.pixels[static_cast<size_t>(y) * width + x] = grey(y, x);
        }
    }
    return p;
}

TEST(EstimateRidgePeriods, SquareStripesOfPeriodEight) {
    struct Case {
        const char* what;
        uint8_t directionClass;
        std::function<uint8_t(int32_t, int32_t)> grey;
    };
    const Case cases[] = {
        {"horizontal ridges", 0, [](int32_t y, int32_t) { return uint8_t(y % 8 < 4 ? 40 : 200); }},
        {"vertical ridges", 4, [](int32_t, int32_t x) { return uint8_t(x % 8 < 4 ? 40 : 200); }},
    };
    for (const Case& c : cases) {
        const Padded p = stripes(96, 88, c.grey);
        // 96 x 88 pixels in 8-pixel blocks gives 12 x 11.
        const int32_t bc = 12, br = 11;
        std::vector<uint8_t> classes(bc * br, c.directionClass);
        // One background block must come out 0, like the border.
        classes[3 * bc + 4] = kBackgroundDirectionClass;
        // Starting at 77 shows that every block is rewritten.
        std::vector<uint8_t> periods(bc * br, 77);
        const double deviation = estimateRidgePeriods(p.width, p.height, p.pixels, classes, periods);
        for (int32_t j = 0; j < br; ++j) {
            for (int32_t k = 0; k < bc; ++k) {
                const bool border = j == 0 || k == 0 || j == br - 1 || k == bc - 1;
                const bool background = j == 3 && k == 4;
                ASSERT_EQ(periods[j * bc + k], border || background ? 0 : 80)
                    << c.what << " block " << j << "," << k;
            }
        }
        // The same figure as the map of 80s in the deviation test.
        EXPECT_DOUBLE_EQ(deviation, 0.43750000000000033) << c.what;
    }
}

// Smooth stripes of period 10 pixels across each of the eight classes.
TEST(EstimateRidgePeriods, SmoothStripesInEveryClass) {
    for (int32_t c = 0; c < kPeriodClasses; ++c) {
        const double a = 22.5 * c * std::numbers::pi / 180.0;
        const Padded p = stripes(96, 96, [&](int32_t y, int32_t x) {
            const double across = x * std::sin(a) - y * std::cos(a);
            // Stripes measured across the class direction with a period of 10 pixels, so about 100
            // tenths is expected.
            return static_cast<uint8_t>(128 + 100 * std::cos(2 * std::numbers::pi * across / 10.0));
        });
        const int32_t bc = 12, br = 12;
        std::vector<uint8_t> classes(bc * br, static_cast<uint8_t>(c));
        std::vector<uint8_t> periods(bc * br, 0);
        estimateRidgePeriods(p.width, p.height, p.pixels, classes, periods);
        for (int32_t j = 1; j < br - 1; ++j) {
            for (int32_t k = 1; k < bc - 1; ++k) {
                ASSERT_NEAR(periods[j * bc + k], 100, 10) << "class " << c << " block " << j << "," << k;
            }
        }
    }
}

TEST(EstimateRidgePeriods, UniformImageHasNoPeriodAndFailsTheGate) {
    const Padded p = stripes(64, 64, [](int32_t, int32_t) { return uint8_t{128}; });
    // 64 x 64 is 8 x 8 blocks, all of class 2.
    std::vector<uint8_t> classes(64, 2);
    std::vector<uint8_t> periods(64, 0);
    const double deviation = estimateRidgePeriods(p.width, p.height, p.pixels, classes, periods);
    for (int32_t j = 1; j <= 6; ++j) {
        for (int32_t k = 1; k <= 6; ++k) {
            // A flat signature has no extremum, and the interior blocks are written 255.
            EXPECT_EQ(periods[j * 8 + k], 255);
        }
    }
    // The same figure as a map with no usable byte.
    EXPECT_DOUBLE_EQ(deviation, 17.791666666666668);
}

TEST(EstimateRidgePeriods, SmallestGridsStayInsideTheImage) {
    // Side 24 gives 3 x 3 blocks, with block 4 the only interior one. Sides 16 and 8 give 2 x 2
    // and 1 x 1 grids with no interior block, so every block must be 0.
    for (const int32_t side : {24, 16, 8}) {
        const Padded p = stripes(side, side, [](int32_t y, int32_t) { return uint8_t(y % 8 < 4 ? 40 : 200); });
        const int32_t blocks = side / 8;
        std::vector<uint8_t> classes(blocks * blocks, 0);
        std::vector<uint8_t> periods(blocks * blocks, 0);
        const double deviation = estimateRidgePeriods(p.width, p.height, p.pixels, classes, periods);
        EXPECT_GE(deviation, 0.0);
        for (int32_t i = 0; i < blocks * blocks; ++i) {
            if (i != 4) {
                EXPECT_EQ(periods[i], 0) << side;
            }
        }
    }
}

TEST(EstimateRidgePeriods, ShortRastersAreRefused) {
    std::vector<uint8_t> image(100, 128);
    std::vector<uint8_t> classes(9, 0);
    std::vector<uint8_t> periods(9, 7);
    // 100 bytes is less than 24 x 24 = 576, so the periods keep their 7s and the no-period figure
    // is returned.
    const double deviation = estimateRidgePeriods(24, 24, image, classes, periods);
    EXPECT_EQ(periods, std::vector<uint8_t>(9, 7));
    EXPECT_DOUBLE_EQ(deviation, 17.791666666666668);
}

// ---------------------------------------------------------------------------
// Real fingerprints: the image stages in driver order

struct RealImage {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
};

bool readSampleTiff(const std::filesystem::path& path, int32_t width, int32_t height,
                    RealImage& out) {
    // An empty pixel vector marks a failed read.
    out = {width, height, brellin::fvc::readFvcPixels(path, width, height)};
    return !out.pixels.empty();
}

struct StageResult {
    EngineSession session;
    std::vector<uint8_t> directions;
    std::vector<uint8_t> classes;
    std::vector<uint8_t> periods;
    double deviation = 0.0;
};

StageResult runImageStages(const RealImage& image) {
    StageResult r;
    EngineSession& s = r.session;
    // Fills the session's padded size, margins and block grid used below.
    configureSession(s, image.width, image.height, 500, 400);
    std::vector<uint8_t> input = image.pixels;
    preNormalise(s.width, s.height, input);
    // The image sits inside a 255-filled padded raster at the session margins.
    std::vector<uint8_t> padded(static_cast<size_t>(s.paddedWidth) * s.paddedHeight, 255);
    for (int32_t y = 0; y < s.height; ++y) {
        std::copy_n(input.begin() + static_cast<ptrdiff_t>(y) * s.width, s.width,
                    padded.begin() + static_cast<ptrdiff_t>(y + s.topMargin) * s.paddedWidth +
                        s.leftMargin);
    }
    const int32_t hw = s.halfWidth();
    const int32_t hh = s.halfHeight();
    std::vector<uint8_t> half(static_cast<size_t>(hw) * hh);
    // Takes every second pixel of every second row. It captures padded by reference, so a later
    // call sees smoothed pixels.
    auto decimate = [&] {
        for (int32_t y = 0; y < hh; ++y) {
            for (int32_t x = 0; x < hw; ++x) {
                half[y * hw + x] = padded[(2 * y) * s.paddedWidth + 2 * x];
            }
        }
    };
    r.directions.assign(half.size(), 0);
    decimate();
    estimatePixelDirections(hw, hh, half, r.directions, 6);
    markBackground(hw, hh, r.directions, half, 12);
    smoothAlongDirections(s.paddedWidth, s.paddedHeight, padded, r.directions);
    // Decimates again after smoothing, so the second direction estimate reads the smoothed image.
    decimate();
    estimatePixelDirections(hw, hh, half, r.directions, 6);
    smoothAlongDirections(s.paddedWidth, s.paddedHeight, padded, r.directions);
    r.classes.assign(static_cast<size_t>(s.blockColumns) * s.blockRows, 0);
    buildBlockDirectionMap(hw, hh, s.blockColumns, s.blockRows, r.directions, r.classes);
    // Converts each block's direction byte to its class in place.
    for (uint8_t& b : r.classes) {
        b = directionClass(b);
    }
    r.periods.assign(r.classes.size(), 0);
    r.deviation = estimateRidgePeriods(s.paddedWidth, s.paddedHeight, padded, r.classes, r.periods);
    return r;
}

TEST(ImageStagesOnRealFingerprints, DirectionsAndPeriodsLookSane) {
    struct Sample {
        const char* file;
        int32_t width;
        int32_t height;
    };
    const Sample samples[] = {
        {"fvc2002-db1b/101_1.tif", 388, 374},
        {"fvc2002-db1b/105_4.tif", 388, 374},
        {"fvc2002-db1b/110_8.tif", 388, 374},
        {"fvc2000-db2b/103_2.tif", 256, 364},
    };
    const std::filesystem::path root = FCC_SHARED_DATA_DIR;
    if (!std::filesystem::is_directory(root)) {
        GTEST_SKIP() << "no sample fingerprints at " << root;
    }
    for (const Sample& sample : samples) {
        RealImage image;
        if (!readSampleTiff(root / sample.file, sample.width, sample.height, image)) {
            ADD_FAILURE() << "cannot read " << sample.file;
            continue;
        }
        const StageResult r = runImageStages(image);
        const int32_t bc = r.session.blockColumns;
        const int32_t br = r.session.blockRows;

        int32_t interior = 0, foreground = 0, plausible = 0;
        int32_t pairs = 0, alignedPairs = 0;
        // Interior blocks only; the border blocks are skipped.
        for (int32_t j = 1; j < br - 1; ++j) {
            for (int32_t k = 1; k < bc - 1; ++k) {
                ++interior;
                const uint8_t c = r.classes[j * bc + k];
                if (c >= kBackgroundDirectionClass) {
                    continue;
                }
                ++foreground;
                const uint8_t period = r.periods[j * bc + k];
                // 50 to 130 tenths is 5 to 13 pixels.
                plausible += period >= 50 && period <= 130;
                // Neighbouring foreground blocks mostly share or neighbour a class.
                for (const auto& [nj, nk] : {std::pair{j, k + 1}, std::pair{j + 1, k}}) {
                    const uint8_t n = r.classes[nj * bc + nk];
                    // The neighbour must also be interior and foreground.
                    if (nj < br - 1 && nk < bc - 1 && n < kBackgroundDirectionClass) {
                        ++pairs;
                        const int32_t diff = std::abs(int32_t{c} - n);
                        // Class distance is taken around the circle of 8, so classes 0 and 7 are 1
                        // apart.
                        alignedPairs += std::min(diff, 8 - diff) <= 1;
                    }
                }
            }
        }
        SCOPED_TRACE(sample.file);
        EXPECT_GT(foreground, interior / 3);
        EXPECT_GT(plausible, foreground * 9 / 10);
        EXPECT_GT(alignedPairs, pairs * 9 / 10);
        // The deviation figure must pass the period gate.
        EXPECT_TRUE(passesPeriodGate(periodGateFigure(r.deviation))) << r.deviation;
    }
}

}  // namespace
}  // namespace brellin
