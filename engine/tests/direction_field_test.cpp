/*
 * Checks the direction-field stage against reference rules recomputed in this file. It covers the
 * sine/cosine, half-angle and kernel tables, the per-pixel direction decision and its row form,
 * and estimation from four directional difference sums. It also covers background marking by
 * counting clear pixels in a window, smoothing along per-pixel kernels, and the block direction
 * map built from averaged doubled-angle vectors. Each reference is written out pixel by pixel from
 * its definition and compared on patterned or random rasters, so the vectorised paths must agree
 * with it exactly. Directions run 0 to 119 in steps of 1.5 degrees, and the top bit of a direction
 * byte is the background mark.
 */
#include "extract/direction_field.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "extract/cpu_features.h"
#include "extract/direction_tables.h"

namespace brellin {
namespace {

// The second run of these tests (names ending in .sse2) sets the switch; were
// it ignored, that run would repeat the AVX2 paths and leave the SSE2 ones
// untested.
TEST(CpuFeatures, SwitchTurnsTheAvx2VariantsOff) {
    // Any non-empty value other than "0" counts as set; otherwise the test is skipped rather than
    // failed, so the ordinary run still passes on machines that have AVX2.
    const char* off = std::getenv("BRELLIN_DISABLE_AVX2");
    if (off == nullptr || off[0] == '\0' || std::strcmp(off, "0") == 0) {
        GTEST_SKIP() << "BRELLIN_DISABLE_AVX2 not set";
    }
    EXPECT_FALSE(avx2Available());
}

// ---------------------------------------------------------------------------
// Tables

TEST(SinCosTable, QuotedEntriesTruncateWithShortPi) {
    // Entry d holds the sine of 3d degrees and entry 120 + d its cosine, each times 10000 and
    // truncated toward zero, with pi taken as 3.14159. The short pi leaves each angle slightly
    // under, so sin 30 gives 4999, entry 30 (90 degrees) gives 9999, entry 50 (150 degrees)
    // reaches 5000 and entry 150 (cos 90) truncates to 0.
    const SinCosTable& t = sinCosTable();
    const std::pair<int32_t, int32_t> quoted[] = {
        {0, 0}, {10, 4999}, {30, 9999}, {50, 5000}, {120, 10000}, {150, 0},
    };
    for (const auto& [index, value] : quoted) {
        EXPECT_EQ(t[index], value) << "entry " << index;
    }
    // Doubled angle: direction 90 is 270 degrees.
    EXPECT_EQ(t[90], -9999);
    // No entry leaves the scaled range of plus or minus 10000.
    for (const int16_t v : t) {
        EXPECT_LE(std::abs(v), 10000);
    }
}

TEST(HalfAngleTable, AxesDiagonalAndMonotony) {
    const HalfAngleTable& t = halfAngleTable();
    // Entry y * kHalfAngleSide + x is atan2(y, x) in units of 1.5 degrees, truncated, so 90
    // degrees gives 60 and 45 degrees gives 30.
    auto at = [&](int32_t y, int32_t x) { return t[y * kHalfAngleSide + x]; };
    EXPECT_EQ(at(0, 0), 0);
    for (int32_t i = 1; i < kHalfAngleSide; ++i) {
        EXPECT_EQ(at(i, 0), 60) << "x = 0, y = " << i;
        EXPECT_EQ(at(i, i), 30) << "diagonal " << i;
        EXPECT_EQ(at(0, i), 0) << "y = 0, x = " << i;
    }
    // 26.57 / 1.5 = 17.7, truncated to 17; likewise 63.43 / 1.5 = 42.3 gives 42.
    EXPECT_EQ(at(1, 2), 17);   // 26.57 degrees
    EXPECT_EQ(at(2, 1), 42);   // 63.43 degrees
    // Across the whole table, the angle never falls as y grows and never rises as x grows.
    for (int32_t y = 0; y < kHalfAngleSide; ++y) {
        for (int32_t x = 0; x < kHalfAngleSide; ++x) {
            ASSERT_LE(at(y, x), 60);
            if (x > 0 && y > 0) {
                ASSERT_LE(at(y - 1, x), at(y, x));
                ASSERT_GE(at(y, x - 1), at(y, x));
            }
        }
    }
}

// The tables are compile-time data: every entry against the rule that
// defines it, evaluated with the run-time library.
TEST(SinCosTable, EveryEntryIsTheTruncatedLibraryValue) {
    const SinCosTable& t = sinCosTable();
    constexpr double kShortPi = 3.14159;
    // Same rule the table is built by: direction d stands for the doubled angle 3d degrees, with
    // sines in the first 120 entries and cosines in the next 120.
    for (int32_t d = 0; d < 120; ++d) {
        const double angle = (3.0 * d) * kShortPi / 180.0;
        ASSERT_EQ(t[d], static_cast<int16_t>(std::trunc(10000.0 * std::sin(angle)))) << d;
        ASSERT_EQ(t[120 + d], static_cast<int16_t>(std::trunc(10000.0 * std::cos(angle)))) << d;
    }
}

TEST(HalfAngleTable, EveryEntryIsTheTruncatedLibraryArctangent) {
    const HalfAngleTable& t = halfAngleTable();
    EXPECT_EQ(t[0], 0);
    for (int32_t y = 0; y < kHalfAngleSide; ++y) {
        for (int32_t x = 0; x < kHalfAngleSide; ++x) {
            // atan2(0, 0) has no meaningful angle; the table keeps 0 there, checked just above.
            if (x == 0 && y == 0) {
                continue;
            }
            const double degrees = std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                                   180.0 / std::numbers::pi;
            // The cast truncates the non-negative quotient, so 17.7 becomes 17 rather than
            // rounding to 18.
            ASSERT_EQ(t[y * kHalfAngleSide + x], static_cast<uint8_t>(degrees / 1.5))
                << "y " << y << " x " << x;
        }
    }
}

// Only the first tapCount taps are compared, so kernels that differ only in unused slots still
// match.
bool sameKernel(const DirectionKernel& a, const DirectionKernel& b) {
    if (a.centre != b.centre || a.tapCount != b.tapCount) {
        return false;
    }
    for (int32_t i = 0; i < a.tapCount; ++i) {
        if (a.taps[i].dy != b.taps[i].dy || a.taps[i].dx != b.taps[i].dx ||
            a.taps[i].weight != b.taps[i].weight) {
            return false;
        }
    }
    return true;
}

// Applies a change of offsets to every tap and brings the taps back into
// the listed half-plane and order.
DirectionKernel transformed(const DirectionKernel& k,
                            const std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)>& f) {
    // The copy keeps the centre weight and tap count; only the offsets change.
    DirectionKernel out = k;
    for (int32_t i = 0; i < k.tapCount; ++i) {
        auto [dy, dx] = f(k.taps[i].dy, k.taps[i].dx);
        // Each listed tap also stands for its point reflection, as the smoothing reference applies
        // it with both signs. A tap that lands in the other half-plane is therefore negated back
        // to dy < 0, or dy == 0 with dx < 0.
        if (dy > 0 || (dy == 0 && dx > 0)) {
            dy = -dy;
            dx = -dx;
        }
        out.taps[i] = {dy, dx, k.taps[i].weight};
    }
    // Re-sorting by dy and then dx restores the listed order, so sameKernel can compare slot by
    // slot.
    std::sort(out.taps.begin(), out.taps.begin() + out.tapCount, [](const auto& a, const auto& b) {
        return a.dy < b.dy || (a.dy == b.dy && a.dx < b.dx);
    });
    return out;
}

TEST(DirectionKernelTable, EveryRowWeighsSevenPixelsWithListedTaps) {
    const DirectionKernelTable& table = directionKernelTable();
    for (int32_t d = 0; d < kDirectionCount; ++d) {
        const DirectionKernel& k = table[d];
        ASSERT_GE(k.tapCount, 3) << d;
        ASSERT_LE(k.tapCount, 9) << d;
        // The centre counts once and each tap twice, for the pixel on either side. Row 60, for
        // example, gives 10201 + 2 x 3 x 10201 = 71407, seven pixels of equal weight.
        int32_t total = k.centre;
        for (int32_t i = 0; i < k.tapCount; ++i) {
            const DirectionKernelTap& tap = k.taps[i];
            total += 2 * tap.weight;
            // Taps are listed only in the half-plane dy < 0, or dy == 0 with dx < 0, within 4
            // pixels on each axis, in increasing (dy, dx) order; each reflected tap is implied.
            EXPECT_TRUE(tap.dy < 0 || (tap.dy == 0 && tap.dx < 0)) << d;
            EXPECT_LE(std::abs(tap.dy), 4) << d;
            EXPECT_LE(std::abs(tap.dx), 4) << d;
            if (i > 0) {
                const DirectionKernelTap& prev = k.taps[i - 1];
                EXPECT_TRUE(prev.dy < tap.dy || (prev.dy == tap.dy && prev.dx < tap.dx)) << d;
            }
        }
        EXPECT_EQ(total, kKernelWeightTotal) << "direction " << d;
    }
}

TEST(DirectionKernelTable, MirrorAndTransposeSymmetries) {
    const DirectionKernelTable& table = directionKernelTable();
    // Negating dx mirrors direction d onto 120 - d; d starts at 1 because 120 - 0 lies outside the
    // table.
    for (int32_t d = 1; d < kDirectionCount; ++d) {
        const auto mirror = transformed(table[d], [](int32_t dy, int32_t dx) {
            return std::pair{dy, -dx};
        });
        EXPECT_TRUE(sameKernel(table[120 - d], mirror)) << "mirror of " << d;
    }
    // Swapping dy and dx maps d onto 60 - d; the range 0 to 60 covers both ends, and 30 maps to
    // itself.
    for (int32_t d = 0; d <= 60; ++d) {
        const auto transpose = transformed(table[d], [](int32_t dy, int32_t dx) {
            return std::pair{dx, dy};
        });
        EXPECT_TRUE(sameKernel(table[60 - d], transpose)) << "transpose of " << d;
    }
}

TEST(DirectionKernelTable, QuotedDerivedRows) {
    const DirectionKernelTable& table = directionKernelTable();
    // Weights total 10139 + 2 x 30634 = 71407, the same as row 60.
    const DirectionKernel row59 = {10139, 8, {{{-4, 0, 27}, {-3, -1, 794}, {-3, 0, 9373},
                                               {-2, -1, 533}, {-2, 0, 9671}, {-1, -1, 270},
                                               {-1, 0, 9934}, {0, -1, 32}}}};
    const DirectionKernel row119 = {10139, 8, {{{-1, 0, 32}, {-1, 1, 270}, {-1, 2, 533},
                                                {-1, 3, 794}, {0, -4, 27}, {0, -3, 9373},
                                                {0, -2, 9671}, {0, -1, 9934}}}};
    const DirectionKernel row60 = {10201, 3, {{{-3, 0, 10201}, {-2, 0, 10201}, {-1, 0, 10201}}}};
    EXPECT_TRUE(sameKernel(table[59], row59));
    EXPECT_TRUE(sameKernel(table[119], row119));
    EXPECT_TRUE(sameKernel(table[60], row60));
}

// ---------------------------------------------------------------------------
// Pixel directions

TEST(PixelDirectionFromSums, DecisionCases) {
    struct Case {
        const char* what;
        int32_t s0, s1, s2, s3;
        uint8_t direction, clarity;
    };
    // The sums follow the four neighbour pairs used by the estimator: s0 horizontal, s1 up-left to
    // down-right, s2 vertical and s3 up-right to down-left. A zero sum along a pair picks that
    // pair's direction (0, 30, 60 or 90), as the no-difference case shows, and uneven sums can
    // fall between, as 10 does.
    const Case cases[] = {
        {"balanced after the 85% weighting", 8500, 10000, 8500, 10000, kUndefinedDirection, 255},
        {"all zero: no direction", 0, 0, 0, 0, kUndefinedDirection, 255},
        // Tie between the first two pairs keeps the first (mid 45).
        {"flat at the limit", 3718, 2000, 100, 2000, 60, 255},
        {"just above the limit", 3719, 2000, 100, 2000, 60, 6},
        {"no difference along 0", 0, 40000, 40000, 40000, 0, 0},
        {"between 0 and 30", 0, 10000, 40000, 40000, 10, 0},
    };
    for (const Case& c : cases) {
        // Every case shares the flat limit 3718, which is 22 x 13 x 13, the estimator's limit for
        // radius 6. The two flat cases differ only in s0 crossing it, which turns clarity from 255
        // to 6 while the direction stays 60.
        const PixelDirection r = pixelDirectionFromSums(c.s0, c.s1, c.s2, c.s3, 3718);
        EXPECT_EQ(r.direction, c.direction) << c.what;
        EXPECT_EQ(r.clarity, c.clarity) << c.what;
    }
}

// The row form against the single-pixel rule: the decision cases, the
// largest sums of the widest window, and random sums of every magnitude, in
// rows of every length up to 9 so that every position of a group is used.
TEST(PixelDirectionsFromSums, RowMatchesThePixelRule) {
    // 510 is the largest one-pixel sum (two differences of at most 255) and 65 x 65 the widest
    // window, so these are the largest sums the row form must handle.
    constexpr int32_t kLargest = 510 * 65 * 65;
    std::vector<std::array<int32_t, 4>> sums = {
        {8500, 10000, 8500, 10000}, {0, 0, 0, 0}, {3718, 2000, 100, 2000},
        {3719, 2000, 100, 2000}, {0, 40000, 40000, 40000}, {0, 10000, 40000, 40000},
        {kLargest, kLargest, kLargest, kLargest}, {kLargest, 0, 0, 0}, {0, kLargest, 0, 0},
        {0, 0, kLargest, 0}, {0, 0, 0, kLargest}, {kLargest, kLargest, 0, kLargest},
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {100, 117, 100, 118},
    };
    std::mt19937 rng(11);
    for (int32_t i = 0; i < 4000; ++i) {
        // Shifting by 0 to 21 bits draws each set's ceiling from the full range down to a few
        // units, so both tiny and huge magnitudes occur.
        const int32_t top = kLargest >> (rng() % 22);
        std::array<int32_t, 4> s{};
        for (int32_t& v : s) {
            v = static_cast<int32_t>(rng() % (static_cast<uint32_t>(top) + 1));
        }
        sums.push_back(s);
    }
    // Limits for windows of 13 and 65 pixels (22 n n, as in the estimator test below), plus 0 and
    // a very small limit.
    for (const int32_t flatLimit : {22 * 13 * 13, 22 * 65 * 65, 0, 22}) {
        for (size_t length = 0; length <= 9; ++length) {
            // A step of 7 starts rows at many offsets in the list, so each listed sum falls at
            // different positions within a group.
            for (size_t first = 0; first + length <= sums.size(); first += 7) {
                std::vector<int32_t> row;
                for (size_t k = first; k < first + length; ++k) {
                    // The row form takes each pixel's four sums interleaved: s0 to s3 of pixel 0,
                    // then those of pixel 1, and so on.
                    row.insert(row.end(), sums[k].begin(), sums[k].end());
                }
                std::vector<uint8_t> directions(length), clarity(length);
                pixelDirectionsFromSums(row, flatLimit, directions, clarity);
                for (size_t k = 0; k < length; ++k) {
                    const std::array<int32_t, 4>& s = sums[first + k];
                    const PixelDirection p = pixelDirectionFromSums(s[0], s[1], s[2], s[3], flatLimit);
                    ASSERT_EQ(directions[k], p.direction)
                        << s[0] << " " << s[1] << " " << s[2] << " " << s[3] << " / " << flatLimit;
                    ASSERT_EQ(clarity[k], p.clarity)
                        << s[0] << " " << s[1] << " " << s[2] << " " << s[3] << " / " << flatLimit;
                }
            }
        }
    }
}

// Full-size image and direction rasters for the estimator. The estimator writes clarity over the
// image, so clarity() reads the image buffer.
struct HalfRasters {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> image;
    std::vector<uint8_t> directions;

    HalfRasters(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& grey)
        : width(w), height(h), image(static_cast<size_t>(w) * h), directions(image.size(), 0) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                image[static_cast<size_t>(y) * w + x] = grey(y, x);
            }
        }
    }
    uint8_t direction(int32_t y, int32_t x) const { return directions[static_cast<size_t>(y) * width + x]; }
    uint8_t clarity(int32_t y, int32_t x) const { return image[static_cast<size_t>(y) * width + x]; }
};

// Stripes of period 4 along each of the four sampled directions: inside
// the image, away from its edges, every pixel gets that direction and
// clarity 0.
TEST(EstimatePixelDirections, StripesGiveTheirDirectionWithFullClarity) {
    struct Case {
        const char* what;
        std::function<uint8_t(int32_t, int32_t)> grey;
        uint8_t direction;
    };
    // Two pixels dark, then two light; adding 4 before the second modulo keeps negative arguments
    // such as x - y in 0 to 3.
    auto square = [](int32_t t) { return static_cast<uint8_t>(((t % 4) + 4) % 4 < 2 ? 0 : 200); };
    // Each pattern is constant along its named direction, so the difference sum for that neighbour
    // pair is 0 wherever the window stays off the edge.
    const Case cases[] = {
        {"horizontal", [&](int32_t y, int32_t) { return square(y); }, 0},
        {"down to the right", [&](int32_t y, int32_t x) { return square(x - y); }, 30},
        {"vertical", [&](int32_t, int32_t x) { return square(x); }, 60},
        {"up to the right", [&](int32_t y, int32_t x) { return square(x + y); }, 90},
    };
    for (const Case& c : cases) {
        HalfRasters r(40, 36, c.grey);
        // Radius 6 gives a 13 x 13 window.
        estimatePixelDirections(r.width, r.height, r.image, r.directions, 6);
        // A margin of 7 keeps every window pixel off the outermost row and column, where the
        // per-pixel differences are taken as 0.
        for (int32_t y = 7; y < r.height - 7; ++y) {
            for (int32_t x = 7; x < r.width - 7; ++x) {
                ASSERT_EQ(r.direction(y, x), c.direction) << c.what << " at " << y << "," << x;
                ASSERT_EQ(r.clarity(y, x), 0) << c.what << " at " << y << "," << x;
            }
        }
    }
}

TEST(EstimatePixelDirections, FlatImageHasNoDirectionAndKeepsBackgroundBits) {
    HalfRasters r(30, 20, [](int32_t, int32_t) { return uint8_t{90}; });
    // Index 0 carries the background bit together with a value that must be overwritten; index 45
    // carries the bit alone.
    r.directions[0] = kDirectionBackgroundBit | 33;
    r.directions[45] = kDirectionBackgroundBit;
    estimatePixelDirections(r.width, r.height, r.image, r.directions, 6);
    for (size_t i = 0; i < r.directions.size(); ++i) {
        const uint8_t bit = (i == 0 || i == 45) ? kDirectionBackgroundBit : 0;
        // Only the value bits are replaced: the background bit survives. With no difference
        // anywhere, every pixel gets no direction and clarity 255.
        ASSERT_EQ(r.directions[i], bit | kUndefinedDirection) << i;
        ASSERT_EQ(r.image[i], 255) << i;
    }
}

// The clarity is written over the image; every difference must still come
// from the image as it was on entry.
TEST(EstimatePixelDirections, InPlaceMatchesSeparateOutput) {
    std::mt19937 rng(3);
    // Radius 0 gives a one-pixel window and radius 1 a 3 x 3 window, alongside the usual 6.
    for (const int32_t radius : {6, 0, 1}) {
        HalfRasters r(23, 29, [&](int32_t y, int32_t x) {
            // A gradient plus noise keeps the sums varied from pixel to pixel.
            return static_cast<uint8_t>((x * 37 + y * 11) % 200 + rng() % 50);
        });
        // The copy is taken before the call, because the call overwrites image with clarity.
        const std::vector<uint8_t> original = r.image;
        estimatePixelDirections(r.width, r.height, r.image, r.directions, radius);

        // Reference: the sums straight from the definition.
        auto in = [&](int32_t y, int32_t x) {
            return static_cast<int32_t>(original[static_cast<size_t>(y) * r.width + x]);
        };
        auto e = [&](int32_t k, int32_t y, int32_t x) {
            // The outermost row and column contribute 0, since they lack a neighbour on one side.
            if (y <= 0 || y >= r.height - 1 || x <= 0 || x >= r.width - 1) {
                return 0;
            }
            const int32_t g = in(y, x);
            switch (k) {
                case 0: return std::abs(g - in(y, x - 1)) + std::abs(g - in(y, x + 1));
                case 1: return std::abs(g - in(y - 1, x - 1)) + std::abs(g - in(y + 1, x + 1));
                case 2: return std::abs(g - in(y - 1, x)) + std::abs(g - in(y + 1, x));
                default: return std::abs(g - in(y - 1, x + 1)) + std::abs(g - in(y + 1, x - 1));
            }
        };
        const int32_t n = 2 * radius + 1;
        for (int32_t y = 0; y < r.height; ++y) {
            for (int32_t x = 0; x < r.width; ++x) {
                int32_t s[4] = {};
                // The window is clipped to the image rather than padded, yet the flat limit still
                // uses the full n x n.
                for (int32_t wy = std::max(0, y - radius); wy <= std::min(r.height - 1, y + radius); ++wy) {
                    for (int32_t wx = std::max(0, x - radius); wx <= std::min(r.width - 1, x + radius); ++wx) {
                        for (int32_t k = 0; k < 4; ++k) {
                            s[k] += e(k, wy, wx);
                        }
                    }
                }
                const PixelDirection p = pixelDirectionFromSums(s[0], s[1], s[2], s[3], 22 * n * n);
                ASSERT_EQ(r.direction(y, x), p.direction) << radius << ": " << y << "," << x;
                ASSERT_EQ(r.clarity(y, x), p.clarity) << radius << ": " << y << "," << x;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Background

TEST(MarkBackground, AtMostHalfTheWindowClearIsBackground) {
    // 60 x 60 clarity map, all unclear except the first `clear` pixels (row
    // by row) of the 25 x 25 window around (30, 30).
    for (const auto& [clear, background] : {std::pair{312, true}, std::pair{313, false}}) {
        // A radius-12 window is 25 x 25 = 625 pixels, and half of that is 312 in integer division.
        // So 312 clear pixels still mark background, while 313 do not.
        const int32_t w = 60;
        std::vector<uint8_t> clarity(w * w, 205);
        int32_t placed = 0;
        for (int32_t y = 18; y <= 42 && placed < clear; ++y) {
            for (int32_t x = 18; x <= 42 && placed < clear; ++x, ++placed) {
                // 204 counts as clear and 205 does not: the limit sits between them.
                clarity[y * w + x] = 204;
            }
        }
        std::vector<uint8_t> directions(w * w, 17);
        markBackground(w, w, directions, clarity, 12);
        // The background bit is added and the direction value 17 is kept.
        EXPECT_EQ(directions[30 * w + 30], background ? (kDirectionBackgroundBit | 17) : 17) << clear;
    }
}

// Random clarity around the limit, widths around a group of sixteen,
// against the clipped window counted pixel by pixel.
TEST(MarkBackground, MatchesTheWindowCountedPixelByPixel) {
    std::mt19937 rng(9);
    for (const auto& [w, h] : {std::pair{15, 9}, std::pair{16, 16}, std::pair{17, 12},
                               std::pair{33, 20}, std::pair{50, 7}}) {
        for (const int32_t radius : {0, 1, 3, 6}) {
            std::vector<uint8_t> clarity(static_cast<size_t>(w) * h);
            for (uint8_t& c : clarity) {
                // A third of the pixels get any value; the rest get 203 to 206, straddling the
                // clear limit.
                c = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 203 + rng() % 4);
            }
            std::vector<uint8_t> directions(clarity.size());
            for (uint8_t& d : directions) {
                // Some directions already have the top bit set, and it must stay set.
                d = static_cast<uint8_t>(rng() % 2 == 0 ? rng() % 120 : rng());
            }
            const std::vector<uint8_t> before = directions;
            markBackground(w, h, directions, clarity, radius);
            const int32_t n = 2 * radius + 1;
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    int32_t clear = 0;
                    for (int32_t wy = std::max(0, y - radius); wy <= std::min(h - 1, y + radius); ++wy) {
                        for (int32_t wx = std::max(0, x - radius); wx <= std::min(w - 1, x + radius); ++wx) {
                            // Clear means clarity below 205. The count runs over the clipped
                            // window but is compared with half of the full n x n.
                            clear += clarity[static_cast<size_t>(wy) * w + wx] < 205 ? 1 : 0;
                        }
                    }
                    const size_t i = static_cast<size_t>(y) * w + x;
                    const uint8_t expected =
                        static_cast<uint8_t>(before[i] | (clear <= n * n / 2 ? 0x80 : 0));
                    ASSERT_EQ(directions[i], expected) << w << "x" << h << " r" << radius << " at "
                                                       << y << "," << x;
                }
            }
        }
    }
}

TEST(MarkBackground, ClippedWindowsAtTheEdgeBecomeBackgroundEasily) {
    const int32_t w = 40;
    // With clarity 0 everywhere, the clear count is just the clipped window's size, compared
    // against the fixed limit 312.
    std::vector<uint8_t> clarity(w * w, 0);  // all clear
    std::vector<uint8_t> directions(w * w, 5);
    markBackground(w, w, directions, clarity, 12);
    // Corner window 13 x 13 = 169 pixels; 17 x 25 = 425 at (4, 20).
    EXPECT_EQ(directions[0], kDirectionBackgroundBit | 5);
    EXPECT_EQ(directions[12 * w + 12], 5);
    EXPECT_EQ(directions[4 * w + 20], 5);
    // At the top edge, 325 clear pixels is just over 312, so the pixel is not background.
    EXPECT_EQ(directions[0 * w + 20], 5);  // 13 x 25 = 325
}

// ---------------------------------------------------------------------------
// Smoothing

TEST(SmoothAlongDirections, WhiteStaysWhiteForEveryDirectionAndSize) {
    for (const auto& [w, h] : {std::pair{16, 16}, std::pair{9, 7}, std::pair{2, 2}}) {
        // Runs 0 to 119, then 127, skipping 120 to 126.
        for (int32_t d = 0; d <= 127; d = d == 119 ? 127 : d + 1) {
            std::vector<uint8_t> image(static_cast<size_t>(w) * h, 255);
            // There is one direction byte per 2 x 2 block, so the 2 x 2 image has a single byte.
            // Every byte also carries the background bit, which must make no difference.
            std::vector<uint8_t> directions(static_cast<size_t>(w / 2) * (h / 2),
                                            static_cast<uint8_t>(d | kDirectionBackgroundBit));
            // A weighted mean of equal values is that value whichever taps fall outside the image,
            // so 255 must come back exactly.
            smoothAlongDirections(w, h, image, directions);
            for (const uint8_t p : image) {
                ASSERT_EQ(p, 255) << w << "x" << h << " direction " << d;
            }
        }
    }
}

TEST(SmoothAlongDirections, DarkPointSpreadsAlongTheDirectionOnly) {
    struct Case {
        uint8_t direction;
        int32_t alongY, alongX;    // a neighbour along the direction
        int32_t acrossY, acrossX;  // a neighbour across it
    };
    // Direction 0 spreads along a row, 60 down a column, 30 along the main diagonal and 90 along
    // the other diagonal.
    const Case cases[] = {{0, 0, 1, 1, 0}, {60, 1, 0, 0, 1}, {30, 1, 1, 1, -1}, {90, 1, -1, 1, 1}};
    for (const Case& c : cases) {
        const int32_t w = 16;
        std::vector<uint8_t> image(w * w, 255);
        image[8 * w + 8] = 0;
        std::vector<uint8_t> directions((w / 2) * (w / 2), c.direction);
        smoothAlongDirections(w, w, image, directions);
        // The neighbour one step along the kernel takes part of the dark pixel's weight; no tap
        // reaches the neighbour across it.
        const int32_t along = image[(8 + c.alongY) * w + 8 + c.alongX];
        const int32_t across = image[(8 + c.acrossY) * w + 8 + c.acrossX];
        EXPECT_LT(along, 230) << int(c.direction);
        EXPECT_EQ(across, 255) << int(c.direction);
        // Row 0 is the transpose of row 60, so each of its taps weighs 10201. The adjacent pixel
        // therefore sees the dark pixel with the same weight as the centre sees itself, giving the
        // same 218.
        if (c.direction == 0) {
            // (71407 - 10201) x 255 / 71407
            EXPECT_EQ(along, 218);
            EXPECT_EQ(image[8 * w + 8], 218);
        }
    }
}

// Reference: every output from a copy of the input, taps outside the image
// left out of sum and divisor.
std::vector<uint8_t> smoothedByDefinition(int32_t w, int32_t h, const std::vector<uint8_t>& in,
                                          const std::vector<uint8_t>& directions) {
    // Output goes to a separate buffer, so every tap reads unsmoothed input.
    std::vector<uint8_t> out(in.size());
    auto inside = [&](int32_t y, int32_t x) { return y >= 0 && y < h && x >= 0 && x < w; };
    auto p = [&](int32_t y, int32_t x) { return static_cast<int32_t>(in[y * w + x]); };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // The half-resolution cell is clamped so that an odd last row or column uses the cell
            // before it: with h = 13, y = 12 gives 6, clamped to 5.
            const int32_t hy = std::min(y / 2, h / 2 - 1);
            const int32_t hx = std::min(x / 2, w / 2 - 1);
            // The background bit is masked off; smoothing ignores it.
            const int32_t d = directions[hy * (w / 2) + hx] & kDirectionValueBits;
            int32_t sum = 0;
            int32_t divisor = 0;
            // With no direction, the result is a plain 3 x 3 mean over the neighbours inside the
            // image, so only 4 pixels at a corner.
            if (d == kUndefinedDirection) {
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        if (inside(y + dy, x + dx)) {
                            sum += p(y + dy, x + dx);
                            ++divisor;
                        }
                    }
                }
            } else {
                const DirectionKernel& k = directionKernelTable()[d];
                sum = k.centre * p(y, x);
                divisor = k.centre;
                for (int32_t t = 0; t < k.tapCount; ++t) {
                    // Each listed tap applies at its offset and at its reflection.
                    for (const int32_t sign : {1, -1}) {
                        const int32_t ty = y + sign * k.taps[t].dy;
                        const int32_t tx = x + sign * k.taps[t].dx;
                        // Taps outside the image drop out of both the sum and the divisor, so
                        // border pixels still get a true weighted mean.
                        if (inside(ty, tx)) {
                            sum += k.taps[t].weight * p(ty, tx);
                            divisor += k.taps[t].weight;
                        }
                    }
                }
            }
            // Integer division truncates toward zero.
            out[y * w + x] = static_cast<uint8_t>(sum / divisor);
        }
    }
    return out;
}

TEST(SmoothAlongDirections, InPlaceMatchesSeparateOutputOnNoise) {
    std::mt19937 rng(11);
    // Odd sizes use the nearest half-resolution pixel for the last row and
    // column.
    for (const auto& [w, h] : {std::pair{40, 34}, std::pair{37, 31}, std::pair{12, 9},
                               std::pair{12, 12}, std::pair{13, 12}, std::pair{12, 13},
                               std::pair{11, 40}, std::pair{40, 11}, std::pair{17, 23},
                               std::pair{64, 48}, std::pair{14, 16}}) {
        std::vector<uint8_t> image(static_cast<size_t>(w) * h);
        for (uint8_t& p : image) {
            p = static_cast<uint8_t>(rng());
        }
        // Directions pixel by pixel, and in runs of one to nine pixels as
        // along real ridges (neighbouring pixel groups share a kernel).
        for (const bool runs : {false, true}) {
            std::vector<uint8_t> directions(static_cast<size_t>(w / 2) * (h / 2));
            uint8_t value = 0;
            uint32_t left = 0;
            for (uint8_t& d : directions) {
                if (!runs || left == 0) {
                    // Of the 130 possible draws, 120 to 129 become no direction, about one in
                    // thirteen.
                    const uint32_t r = rng() % 130;
                    value = static_cast<uint8_t>(r >= 120 ? kUndefinedDirection : r);
                    left = 1 + rng() % 9;
                }
                --left;
                // The background bit is set at random on half the bytes and must not change the
                // result.
                d = static_cast<uint8_t>(value | (rng() % 2 ? 0x80 : 0));
            }
            std::vector<uint8_t> smoothed = image;
            // The reference is computed before the call, because the call smooths in place.
            const std::vector<uint8_t> expected = smoothedByDefinition(w, h, smoothed, directions);
            smoothAlongDirections(w, h, smoothed, directions);
            EXPECT_EQ(smoothed, expected) << w << "x" << h << (runs ? " in runs" : "");
        }
    }
}

// ---------------------------------------------------------------------------
// Block directions

TEST(BuildBlockDirectionMap, UniformDirectionsComeBack) {
    // 5 x 4 blocks over a 20 x 16 half image, four half pixels per block side.
    const int32_t bc = 5, br = 4, hw = 4 * bc, hh = 4 * br;
    for (const uint8_t d : {0, 15, 30, 45, 60, 75, 90, 105, 119}) {
        std::vector<uint8_t> directions(hw * hh, d);
        std::vector<uint8_t> blocks(bc * br, 0);
        buildBlockDirectionMap(hw, hh, bc, br, directions, blocks);
        for (int32_t r = 0; r < br; ++r) {
            for (int32_t c = 0; c < bc; ++c) {
                const bool border = r == 0 || c == 0 || r == br - 1 || c == bc - 1;
                const int32_t got = blocks[r * bc + c];
                if (border) {
                    // Blocks on the grid border always get 128.
                    ASSERT_EQ(got, 128);
                } else {
                    // Truncation may lose one unit on the way round.
                    ASSERT_LE(std::min(std::abs(got - d), 120 - std::abs(got - d)), 1)
                        << int(d) << " gave " << got;
                }
            }
        }
    }
}

// Against the window sums taken pixel by pixel, on random directions with
// background bits, for grids that fit the half image, end exactly at its
// edge and reach past it.
TEST(BuildBlockDirectionMap, MatchesTheWindowSumsPixelByPixel) {
    struct Size {
        int32_t halfWidth, halfHeight, blockColumns, blockRows;
    };
    const Size sizes[] = {{20, 16, 5, 4}, {23, 18, 6, 5}, {21, 17, 7, 6}, {9, 9, 3, 3},
                          {40, 30, 12, 10}, {13, 11, 2, 5}, {6, 6, 4, 4}};
    const SinCosTable& sinCos = sinCosTable();
    const HalfAngleTable& halfAngle = halfAngleTable();
    std::mt19937 rng(5);
    for (const Size& z : sizes) {
        std::vector<uint8_t> directions(static_cast<size_t>(z.halfWidth) * z.halfHeight);
        for (uint8_t& d : directions) {
            const uint32_t v = rng() % 10;
            d = static_cast<uint8_t>(v == 0 ? kUndefinedDirection : v == 1 ? 0x80 | rng() % 120
                                                                           : rng() % 120);
        }
        // Filled with 7, which is never an expected value here, so every entry must be written.
        std::vector<uint8_t> blocks(static_cast<size_t>(z.blockColumns) * z.blockRows, 7);
        buildBlockDirectionMap(z.halfWidth, z.halfHeight, z.blockColumns, z.blockRows, directions,
                               blocks);
        for (int32_t r = 0; r < z.blockRows; ++r) {
            for (int32_t c = 0; c < z.blockColumns; ++c) {
                // The window covers rows 4r - 2 to 4r + 5, eight half pixels. It is clipped only
                // at the bottom and right, because only inner blocks with r and c of at least 1
                // are computed.
                const int32_t y0 = 4 * r - 2, y1 = std::min(4 * r + 5, z.halfHeight - 1);
                const int32_t x0 = 4 * c - 2, x1 = std::min(4 * c + 5, z.halfWidth - 1);
                int32_t expected = 128;
                // A grid that reaches past the half image can leave an inner block with an empty
                // window, which gets 128 like a border block. For example, 6 x 6 with 4 x 4
                // blocks: block row 2 has y0 = 6 > y1 = 5.
                if (r > 0 && c > 0 && r < z.blockRows - 1 && c < z.blockColumns - 1 && y1 >= y0 &&
                    x1 >= x0) {
                    int32_t sx = 0, sy = 0, background = 0;
                    for (int32_t y = y0; y <= y1; ++y) {
                        for (int32_t x = x0; x <= x1; ++x) {
                            const uint8_t d = directions[static_cast<size_t>(y) * z.halfWidth + x];
                            // Background pixels are only counted, and values of 120 and up without
                            // the bit add nothing, yet every pixel counts in k.
                            if ((d & 0x80) != 0) {
                                ++background;
                            } else if (d < 120) {
                                // Doubled-angle vector: the cosine comes from the second half of
                                // the table and the sine from the first.
                                sx += sinCos[120 + d];
                                sy += sinCos[d];
                            }
                        }
                    }
                    const int32_t k = (y1 - y0 + 1) * (x1 - x0 + 1);
                    // The mean is divided by a further 100, so a uniform field gives about 100 in
                    // magnitude. For direction 30, sy = 9999 k gives my = 99 and mx = 0.
                    const int32_t mx = sx / (k * 100), my = sy / (k * 100);
                    int32_t direction = 0;
                    if (mx != 0 || my != 0) {
                        // Angle of (|mx|, |my|) in 1.5-degree units, folded into its quadrant out
                        // of 240 units for a full turn. Halving undoes the doubling, and 240
                        // halves to 120, which wraps to 0.
                        int32_t a = halfAngle[std::abs(my) * kHalfAngleSide + std::abs(mx)];
                        a = mx < 0 ? 120 - a : a;
                        a = my < 0 ? 240 - a : a;
                        direction = a / 2 == 120 ? 0 : a / 2;
                    }
                    // The background bit is set when more than half of the window is background.
                    expected = direction | (background > k / 2 ? 0x80 : 0);
                }
                ASSERT_EQ(blocks[static_cast<size_t>(r) * z.blockColumns + c], expected)
                    << z.halfWidth << "x" << z.halfHeight << " block " << r << "," << c;
            }
        }
    }
}

TEST(BuildBlockDirectionMap, AxisDirectionsAreExact) {
    const int32_t bc = 3, br = 3, hw = 12, hh = 12;
    for (const uint8_t d : {0, 30, 60, 90}) {
        std::vector<uint8_t> directions(hw * hh, d);
        std::vector<uint8_t> blocks(bc * br, 0);
        buildBlockDirectionMap(hw, hh, bc, br, directions, blocks);
        // Block 4 is the only inner block of a 3 x 3 grid. Axis directions leave one mean
        // component at 0, so the lookup hits an exact entry: 30 gives my = 99, mx = 0 and angle
        // 60, which halves to 30.
        EXPECT_EQ(blocks[4], d);
    }
}

TEST(BuildBlockDirectionMap, MoreThanHalfBackgroundSetsTheBit) {
    const int32_t bc = 3, br = 3, hw = 12, hh = 12;
    // The window is 8 x 8 = 64 pixels: 32 background pixels is exactly half and does not set the
    // bit, while 33 does.
    for (const auto& [count, bit] : {std::pair{32, false}, std::pair{33, true}}) {
        std::vector<uint8_t> directions(hw * hh, 30);
        // The block's window: rows and columns 2 .. 9.
        int32_t placed = 0;
        for (int32_t y = 2; y <= 9; ++y) {
            for (int32_t x = 2; x <= 9 && placed < count; ++x, ++placed) {
                directions[y * hw + x] |= kDirectionBackgroundBit;
            }
        }
        std::vector<uint8_t> blocks(bc * br, 0);
        buildBlockDirectionMap(hw, hh, bc, br, directions, blocks);
        EXPECT_EQ(blocks[4], bit ? (kDirectionBackgroundBit | 30) : 30) << count;
    }
}

TEST(BuildBlockDirectionMap, AllBackgroundWithoutDirectionGivesBitAndZero) {
    const int32_t bc = 4, br = 4, hw = 16, hh = 16;
    // Every pixel is background with no direction. Inner blocks therefore sum no vector, get
    // direction 0 and take the bit, so every block reads 128.
    std::vector<uint8_t> directions(hw * hh, kDirectionBackgroundBit | kUndefinedDirection);
    std::vector<uint8_t> blocks(bc * br, 0);
    buildBlockDirectionMap(hw, hh, bc, br, directions, blocks);
    for (int32_t i = 0; i < bc * br; ++i) {
        EXPECT_EQ(blocks[i], 128) << i;  // border 128; inner: bit 7 and direction 0
    }
}

}  // namespace
}  // namespace brellin
