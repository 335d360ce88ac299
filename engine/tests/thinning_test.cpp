#include "extract/thinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "frame_test_support.h"
#include "fvc_extractions.h"
#include "extract/driver.h"

namespace brellin {
namespace {

// A ridge map drawn as text: '#' = ridge (0), anything else = other (200),
// placed at (kLeft, kTop) of a kWidth x kHeight image framed by 8 pixels.
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 30;
constexpr int32_t kLeft = 10;
constexpr int32_t kTop = 10;

std::vector<uint8_t> ridgeMap(const std::vector<std::string>& art) {
    std::vector<uint8_t> image(kWidth * kHeight, 200);
    for (size_t r = 0; r < art.size(); ++r) {
        for (size_t c = 0; c < art[r].size(); ++c) {
            if (art[r][c] == '#') {
                image[(kTop + r) * kWidth + kLeft + c] = 0;
            }
        }
    }
    return image;
}

// The skeleton drawn the same way: '#' = 1, '.' = 0; everything outside the
// drawing must be 0.
void expectSkeleton(const std::vector<uint8_t>& image, const std::vector<std::string>& art) {
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t r = y - kTop;
            const int32_t c = x - kLeft;
            bool set = false;
            if (r >= 0 && c >= 0 && r < static_cast<int32_t>(art.size()) &&
                c < static_cast<int32_t>(art[r].size())) {
                set = art[r][c] == '#';
            }
            EXPECT_EQ(image[y * kWidth + x], set ? 1 : 0) << "at row " << r << ", column " << c;
        }
    }
}

int32_t peel(std::vector<uint8_t>& image) {
    return peelRidges(kWidth, kHeight, 8, 8, kWidth - 8, kHeight - 8, image);
}

struct PeelCase {
    const char* name;
    std::vector<std::string> ridges;
    std::vector<std::string> skeleton;
    int32_t iterations;
};

class PeelShapes : public testing::TestWithParam<PeelCase> {};

TEST_P(PeelShapes, ThinToTheExpectedSkeleton) {
    const PeelCase& c = GetParam();
    std::vector<uint8_t> image = ridgeMap(c.ridges);
    EXPECT_EQ(peel(image), c.iterations);
    expectSkeleton(image, c.skeleton);
}

INSTANTIATE_TEST_SUITE_P(
    Thinning, PeelShapes,
    testing::Values(
        PeelCase{"bar3x6",
                 {"######", "######", "######"},
                 {"......", ".####.", "......"},
                 2},
        PeelCase{"bar2x8",
                 {"########", "########"},
                 {"........", ".######."},
                 2},
        PeelCase{"vertical2x8",
                 {"##", "##", "##", "##", "##", "##", "##", "##"},
                 {".#", ".#", ".#", ".#", ".#", ".#", ".#", ".#"},
                 2},
        // The peeling rules leave the third row from the third column to
        // the tenth; the last column goes with the rest.
        PeelCase{"block4x12",
                 {"############", "############", "############", "############"},
                 {"............", "............", "..########..", "............"},
                 3},
        PeelCase{"single", {"#"}, {"#"}, 1},
        PeelCase{"line", {"#######"}, {"#######"}, 1},
        PeelCase{"diagonal",
                 {"#....", ".#...", "..#..", "...#.", "....#"},
                 {"#....", ".#...", "..#..", "...#.", "....#"},
                 1}),
    [](const testing::TestParamInfo<PeelCase>& info) { return std::string(info.param.name); });

TEST(Thinning, FrameAndHighBytesEndAsZero) {
    // The frame holds ridge bytes too: they are outside the window and are
    // only mapped (below 100 -> 1, else 0), never peeled.
    std::vector<uint8_t> image(kWidth * kHeight, 200);
    image[0] = 0;
    image[3 * kWidth + 5] = 99;
    image[kWidth * kHeight - 1] = 100;
    image[12 * kWidth + 12] = 150;
    peel(image);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[3 * kWidth + 5], 1);
    EXPECT_EQ(image[kWidth * kHeight - 1], 0);
    EXPECT_EQ(image[12 * kWidth + 12], 0);

    std::vector<uint8_t> framed(kWidth * kHeight, 0);  // all ridge, frame included
    thinRidges(kWidth, kHeight, framed);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (y < 8 || y >= kHeight - 8 || x < 8 || x >= kWidth - 8) {
                // The frame keeps its ridge bytes through peeling (mapped to
                // 1) and is outside the pruning window.
                EXPECT_EQ(framed[y * kWidth + x], 1);
            }
        }
    }
}

TEST(Thinning, StopsAfterTheLastMarkerIteration) {
    // A block too wide for 99 iterations: peeling stops there and every
    // pixel still in play stays a skeleton pixel.
    constexpr int32_t size = 240;
    std::vector<uint8_t> image(size * size, 200);
    for (int32_t y = 8; y < size - 8; ++y) {
        for (int32_t x = 8; x < size - 8; ++x) {
            image[y * size + x] = 0;
        }
    }
    EXPECT_EQ(peelRidges(size, size, 8, 8, size - 8, size - 8, image), kMaxPeelIterations);
    int32_t remaining = 0;
    for (uint8_t v : image) {
        ASSERT_LE(v, 1);
        remaining += v;
    }
    EXPECT_GT(remaining, 0);
    EXPECT_EQ(image[120 * size + 120], 1);
}

TEST(Thinning, WindowAtTheImageEdgeReadsOnlyInside) {
    // A window covering the whole image is narrowed so that every neighbour
    // exists; the outermost ring is only mapped.
    constexpr int32_t w = 6;
    constexpr int32_t h = 5;
    std::vector<uint8_t> image(w * h, 0);
    peelRidges(w, h, 0, 0, w, h, image);
    pruneSkeleton(w, h, -3, -3, w + 3, h + 3, image);
    for (uint8_t v : image) {
        EXPECT_LE(v, 1);
    }
    // A height beyond the buffer is limited to the rows it holds.
    std::vector<uint8_t> shortImage(w * 3, 0);
    peelRidges(w, 100, 0, 0, w, 100, shortImage);
    pruneSkeleton(w, 100, 0, 0, w, 100, shortImage);
}

// peelRidges as worded, pixel by pixel, for comparison with the fast scan.
int32_t referencePeel(int32_t w, int32_t h, std::vector<uint8_t>& image) {
    int32_t i = 1;
    for (;; ++i) {
        const int32_t e = 200 - i;
        auto px = [&](int32_t y, int32_t x) -> uint8_t& { return image[static_cast<size_t>(y * w + x)]; };
        auto fore = [&](int32_t y, int32_t x) { return px(y, x) < i; };
        auto settled = [&](int32_t y, int32_t x) { return px(y, x) >= i; };
        auto old = [&](int32_t y, int32_t x) { return px(y, x) > e; };
        bool deleted = false;
        for (int32_t y = 8; y < h - 8; ++y) {
            for (int32_t x = 8; x < w - 8; ++x) {
                if (!fore(y, x)) continue;
                if (old(y, x - 1)) {
                    const bool keep = settled(y, x + 1) ||
                                      (settled(y - 1, x + 1) && settled(y - 1, x) && settled(y + 1, x) && settled(y + 1, x + 1)) ||
                                      (settled(y - 1, x) && !old(y - 1, x - 1)) ||
                                      (settled(y + 1, x) && !old(y + 1, x - 1));
                    px(y, x) = static_cast<uint8_t>(keep ? i : e);
                    deleted = deleted || !keep;
                } else if (old(y, x + 1) && fore(y, x - 1)) {
                    const bool keep = (settled(y + 1, x - 1) && settled(y + 1, x) && settled(y - 1, x) && settled(y - 1, x - 1)) ||
                                      (settled(y + 1, x) && !old(y + 1, x + 1)) ||
                                      (settled(y - 1, x) && !old(y - 1, x + 1));
                    if (!keep) {
                        px(y, x) = static_cast<uint8_t>(e);
                        deleted = true;
                    }
                }
            }
        }
        for (int32_t y = 8; y < h - 8; ++y) {
            for (int32_t x = 8; x < w - 8; ++x) {
                if (!fore(y, x)) continue;
                if (old(y - 1, x)) {
                    const bool keep = settled(y + 1, x) ||
                                      (settled(y + 1, x + 1) && settled(y, x + 1) && settled(y, x - 1) && settled(y + 1, x - 1)) ||
                                      (settled(y, x + 1) && !old(y - 1, x + 1)) ||
                                      (settled(y, x - 1) && !old(y - 1, x - 1));
                    px(y, x) = static_cast<uint8_t>(keep ? i : e);
                    deleted = deleted || !keep;
                } else if (old(y + 1, x) && fore(y - 1, x)) {
                    const bool keep = (settled(y - 1, x - 1) && settled(y, x - 1) && settled(y, x + 1) && settled(y - 1, x + 1)) ||
                                      (settled(y, x - 1) && !old(y + 1, x - 1)) ||
                                      (settled(y, x + 1) && !old(y + 1, x + 1));
                    if (!keep) {
                        px(y, x) = static_cast<uint8_t>(e);
                        deleted = true;
                    }
                }
            }
        }
        if (!deleted || i == kMaxPeelIterations) break;
    }
    for (uint8_t& v : image) v = v < 100 ? 1 : 0;
    return i;
}

// Ridge maps of random strokes and blobs up to `blob` pixels wide, framed
// by 8 pixels of 200.
std::vector<uint8_t> randomRidges(int32_t w, int32_t h, std::mt19937& random, int32_t blob = 7) {
    std::vector<uint8_t> image(static_cast<size_t>(w * h), 200);
    for (int32_t b = 0; b < w * h / (60 * (blob / 7) * (blob / 7)); ++b) {
        const int32_t x0 = 8 + static_cast<int32_t>(random() % (w - 16));
        const int32_t y0 = 8 + static_cast<int32_t>(random() % (h - 16));
        const int32_t x1 = std::min<int32_t>(w - 8, x0 + 1 + static_cast<int32_t>(random() % blob));
        const int32_t y1 = std::min<int32_t>(h - 8, y0 + 1 + static_cast<int32_t>(random() % blob));
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                image[static_cast<size_t>(y * w + x)] = 0;
            }
        }
    }
    return image;
}

TEST(Thinning, PeelingMatchesTheWordedRules) {
    // Later iterations work out in full only the blocks of 16 columns near
    // last iteration's deletions: wide blobs peel for many iterations; the
    // 1100-column image has blocks past the 64th (all counted as one);
    // bytes other than 0 and 200 change their reading between iterations
    // without being peeled.
    std::mt19937 random(5);
    for (auto [w, h, blob] : {std::tuple{40, 30, 7}, std::tuple{77, 61, 7}, std::tuple{264, 304, 7},
                              std::tuple{150, 90, 40}, std::tuple{1100, 40, 20}}) {
        for (int32_t round = 0; round < 3; ++round) {
            std::vector<uint8_t> image = randomRidges(w, h, random, blob);
            if (round == 2) {
                for (int32_t k = 0; k < w * h / 200; ++k) {
                    image[random() % image.size()] = static_cast<uint8_t>(1 + random() % 199);
                }
            }
            std::vector<uint8_t> expected = image;
            const int32_t iterations = referencePeel(w, h, expected);
            EXPECT_EQ(peelRidges(w, h, 8, 8, w - 8, h - 8, image), iterations);
            EXPECT_EQ(image, expected) << w << " x " << h << ", round " << round;
        }
    }
}

TEST(Thinning, SameSkeletonWhereverTheWindowLies) {
    // Random blobs thinned once inside a large frame and once in an image
    // just one pixel larger than the window, where the scan has to stop
    // short of the buffer's end: the results agree.
    constexpr int32_t w = 45;
    constexpr int32_t h = 33;
    std::mt19937 random(11);
    for (int32_t round = 0; round < 4; ++round) {
        std::vector<uint8_t> blobs(w * h, 200);
        for (int32_t b = 0; b < 25; ++b) {
            const int32_t x0 = static_cast<int32_t>(random() % w);
            const int32_t y0 = static_cast<int32_t>(random() % h);
            const int32_t x1 = std::min<int32_t>(w, x0 + 1 + static_cast<int32_t>(random() % 9));
            const int32_t y1 = std::min<int32_t>(h, y0 + 1 + static_cast<int32_t>(random() % 9));
            for (int32_t y = y0; y < y1; ++y) {
                for (int32_t x = x0; x < x1; ++x) {
                    blobs[y * w + x] = 0;
                }
            }
        }
        constexpr int32_t bigW = w + 40;
        constexpr int32_t bigH = h + 20;
        std::vector<uint8_t> big(bigW * bigH, 200);
        std::vector<uint8_t> tight((w + 2) * (h + 2), 200);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                big[(y + 10) * bigW + x + 20] = blobs[y * w + x];
                tight[(y + 1) * (w + 2) + x + 1] = blobs[y * w + x];
            }
        }
        const int32_t iterations = peelRidges(bigW, bigH, 20, 10, 20 + w, 10 + h, big);
        EXPECT_EQ(peelRidges(w + 2, h + 2, 1, 1, w + 1, h + 1, tight), iterations);
        pruneSkeleton(bigW, bigH, 20, 10, 20 + w, 10 + h, big);
        pruneSkeleton(w + 2, h + 2, 1, 1, w + 1, h + 1, tight);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_EQ(big[(y + 10) * bigW + x + 20], tight[(y + 1) * (w + 2) + x + 1])
                    << "round " << round << " at " << y << "," << x;
            }
        }
    }
}

// Pixels as text for pruneSkeleton: digits are byte values, '.' = 0.
std::vector<uint8_t> labels(const std::vector<std::string>& art) {
    std::vector<uint8_t> image(kWidth * kHeight, 0);
    for (size_t r = 0; r < art.size(); ++r) {
        for (size_t c = 0; c < art[r].size(); ++c) {
            if (art[r][c] != '.') {
                image[(kTop + r) * kWidth + kLeft + c] = static_cast<uint8_t>(art[r][c] - '0');
            }
        }
    }
    return image;
}

struct PruneCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

class PruneShapes : public testing::TestWithParam<PruneCase> {};

TEST_P(PruneShapes, DeleteRedundantPixels) {
    const PruneCase& c = GetParam();
    std::vector<uint8_t> image = labels(c.before);
    pruneSkeleton(kWidth, kHeight, 8, 8, kWidth - 8, kHeight - 8, image);
    EXPECT_EQ(image, labels(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Thinning, PruneShapes,
    testing::Values(
        PruneCase{"plus", {".1.", "111", ".1."}, {".1.", "1.1", ".1."}},
        PruneCase{"tJunction", {"111", ".1.", ".1."}, {"1.1", ".1.", ".1."}},
        PruneCase{"staircase", {"1..", "11.", ".11"}, {"1..", ".1.", "..1"}},
        PruneCase{"straightAndDiagonalStay", {"1111", "....", "1...", ".1..", "..1."},
                  {"1111", "....", "1...", ".1..", "..1."}},
        // In place: the top-left pixel of a square goes first, which saves
        // the two pixels next to it; the last one sees its corner intact.
        PruneCase{"square", {"11", "11"}, {".1", "1."}},
        // Only bit 0 of a neighbour counts; any non-zero pixel is tested.
        PruneCase{"evenLabelsAreClear", {"2.", "22"}, {"2.", "22"}},
        PruneCase{"oddLabelsAreSet", {"43", "32"}, {".3", "3."}}),
    [](const testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

TEST(Thinning, PruneStaysInsideItsWindow) {
    std::vector<uint8_t> image = labels({".1.", "111", ".1.", "...", ".1.", "111", ".1."});
    // Only the upper plus lies in the window.
    pruneSkeleton(kWidth, kHeight, kLeft, kTop, kLeft + 3, kTop + 3, image);
    EXPECT_EQ(image, labels({".1.", "1.1", ".1.", "...", ".1.", "111", ".1."}));
}

// Random labelled rasters (odd values count as set, even ones as clear)
// pruned by the stretch scans against the rule applied pixel by pixel in
// place; widths that leave stretches of 32, 16 and single pixels.
TEST(Thinning, PruneMatchesThePixelByPixelRule) {
    std::mt19937 random(3);
    for (auto [w, h] : {std::pair{45, 30}, std::pair{100, 41}, std::pair{264, 60}}) {
        for (const uint32_t density : {20u, 45u, 70u}) {
            std::vector<uint8_t> image(static_cast<size_t>(w * h));
            for (uint8_t& p : image) {
                p = random() % 100 < density ? static_cast<uint8_t>(1 + random() % 3) : 0;
            }
            std::vector<uint8_t> expected = image;
            auto set = [&](int32_t y, int32_t x) { return (expected[static_cast<size_t>(y * w + x)] & 1) != 0; };
            for (int32_t y = 3; y < h - 2; ++y) {
                for (int32_t x = 2; x < w - 4; ++x) {
                    if (expected[static_cast<size_t>(y * w + x)] == 0) continue;
                    const bool l = set(y, x - 1), r = set(y, x + 1), u = set(y - 1, x), d = set(y + 1, x);
                    const bool corner = (l && u && !set(y + 1, x + 1)) || (l && d && !set(y - 1, x + 1)) ||
                                        (r && d && !set(y - 1, x - 1)) || (r && u && !set(y + 1, x - 1));
                    if (corner || int32_t{l} + r + u + d >= 3) {
                        expected[static_cast<size_t>(y * w + x)] = 0;
                    }
                }
            }
            pruneSkeleton(w, h, 2, 3, w - 4, h - 2, image);
            EXPECT_EQ(image, expected) << w << " x " << h << ", density " << density;
        }
    }
}

// ------------------------------------------------------ real fingerprints

TEST(ThinningOnRealFingerprints, OnePixelWideOnTheRidgesKeepingEveryRidge) {
    const std::filesystem::path root = FCC_SHARED_DATA_DIR;
    if (!std::filesystem::is_directory(root)) {
        GTEST_SKIP() << "no sample fingerprints at " << root;
    }
    for (const fvc::RealSample& sample : fvc::kRealSamples) {
        SCOPED_TRACE(sample.file);
        testing_support::RecordingObserver observer;
        ASSERT_TRUE(fvc::recordExtraction(root / sample.file, sample, observer));
        const testing_support::RecordedRaster& ridges = observer.rasters.at("16_ridge");
        const int32_t w = ridges.width;
        const int32_t h = ridges.height;
        std::vector<uint8_t> skeleton = ridges.pixels;
        std::vector<uint8_t> expected = ridges.pixels;
        // Real ridges need a handful of iterations.
        const int32_t iterations = peelRidges(w, h, 8, 8, w - 8, h - 8, skeleton);
        EXPECT_LT(iterations, 12);
        EXPECT_EQ(referencePeel(w, h, expected), iterations);
        EXPECT_EQ(skeleton, expected);
        pruneSkeleton(w, h, 8, 8, w - 8, h - 8, skeleton);
        auto at = [&](int32_t y, int32_t x) { return skeleton[static_cast<size_t>(y * w + x)]; };

        int32_t ridgePixels = 0;
        int32_t skeletonPixels = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                ASSERT_LE(at(y, x), 1);
                ridgePixels += ridges.at(y, x) == 0 ? 1 : 0;
                skeletonPixels += at(y, x);
                // On a ridge, and never a 2 x 2 square.
                ASSERT_TRUE(at(y, x) == 0 || ridges.at(y, x) == 0) << y << "," << x;
                if (y + 1 < h && x + 1 < w) {
                    ASSERT_FALSE(at(y, x) && at(y, x + 1) && at(y + 1, x) && at(y + 1, x + 1))
                        << y << "," << x;
                }
            }
        }
        EXPECT_GT(skeletonPixels, ridgePixels / 8);
        EXPECT_LT(skeletonPixels, ridgePixels / 3);

        // Every 8-connected ridge keeps at least one skeleton pixel.
        std::vector<uint8_t> seen(static_cast<size_t>(w * h), 0);
        int32_t ridgesWithout = 0;
        for (int32_t start = 0; start < w * h; ++start) {
            if (ridges.pixels[static_cast<size_t>(start)] != 0 || seen[static_cast<size_t>(start)]) {
                continue;
            }
            bool kept = false;
            std::vector<int32_t> stack{start};
            seen[static_cast<size_t>(start)] = 1;
            while (!stack.empty()) {
                const int32_t p = stack.back();
                stack.pop_back();
                kept = kept || skeleton[static_cast<size_t>(p)] == 1;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t y = p / w + dy;
                        const int32_t x = p % w + dx;
                        const auto q = static_cast<size_t>(y * w + x);
                        if (y >= 0 && x >= 0 && y < h && x < w && ridges.pixels[q] == 0 && !seen[q]) {
                            seen[q] = 1;
                            stack.push_back(y * w + x);
                        }
                    }
                }
            }
            ridgesWithout += kept ? 0 : 1;
        }
        EXPECT_EQ(ridgesWithout, 0);
    }
}

}  // namespace
}  // namespace brellin
