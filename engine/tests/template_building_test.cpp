// Template building on labelled skeleton fixtures: direction measurement,
// the candidate tests, selection and encoding; and the whole extraction on
// real fingerprint images.
#include "extract/template_building.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extract/driver.h"
#include "extract/minutia_direction.h"
#include "skeleton_canvas.h"

namespace brellin {
namespace {

using testing::SkeletonCanvas;

// A ridge ending at (x, y) whose ridge runs 14 pixels along step.
void placeEnding(SkeletonCanvas& canvas, PixelPoint at, PixelPoint step) {
    // The ray starts one step past the ending so it does not overwrite the ending label. Fourteen
    // ridge pixels are enough for a direction, while the three-pixel ridge of the EndingDiesOut
    // fixture gives kNoDirection.
    canvas.at(at.x, at.y) = kLabelEnding;
    canvas.ray({at.x + step.x, at.y + step.y}, step, 14);
}

// Each test session passes the same third argument to configureSession; only the image size and
// the template size vary between tests.
EngineSession sessionFor(int32_t width, int32_t height, int32_t templateSize) {
    EngineSession session;
    configureSession(session, width, height, 500, templateSize);
    return session;
}

// ------------------------------------------------------------- directions

TEST(VectorAngle, QuadrantsAndLongVectors) {
    struct Case {
        int32_t dx, dy, angle;
    };
    // The cases show a 128-step circle with y pointing down: east 0, south 32, west 64, north 96.
    // A zero vector gives 16. Long vectors such as (300, 0), (100, -1) and (-300, -300) still land
    // on 0, 0 and 80.
    for (const Case& c : std::vector<Case>{{1, 0, 0},     {0, 1, 32},   {-1, 0, 64},
                                           {0, -1, 96},   {1, -1, 112}, {-3, 4, 46},
                                           {0, 0, 16},    {300, 0, 0},  {100, -1, 0},
                                           {-300, -300, 80}}) {
        EXPECT_EQ(vectorAngle(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
    }
}

TEST(BifurcationDirection, BetweenTheClosestPairAcrossTheSeam) {
    struct Case {
        int32_t a1, a2, a3, direction;
    };
    // The direction is the midpoint of the two closest of the three angles, measured round the
    // 128-step circle. For example, 120 and 8 are 16 apart across the seam, so their midpoint is
    // 128, which wraps to 0. For 0, 43, 86 the pair 86 and 0 is 42 apart, so the result is (86 +
    // 128) / 2 = 107. For 100, 30, 0 the pair 100 and 0 is 28 apart, giving 114. In the 0, 40, 80
    // tie the expected 60 takes the pair 40 and 80.
    for (const Case& c : std::vector<Case>{{10, 14, 70, 12},
                                           {120, 8, 60, 0},
                                           {0, 40, 80, 60},
                                           {0, 43, 86, 107},
                                           {100, 30, 0, 114}}) {
        EXPECT_EQ(bifurcationDirection(c.a1, c.a2, c.a3), c.direction)
            << c.a1 << "," << c.a2 << "," << c.a3;
    }
}

struct DirectionCase {
    const char* name;
    std::vector<std::string> art;  // top-left corner at (20, 20)
    PixelPoint at;
    int32_t direction;
};

class MeasureDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(MeasureDirection, TracesTheRidgesAndLeavesNoMark) {
    const DirectionCase& c = GetParam();
    SkeletonCanvas canvas(64, 64);
    // When the point lies at an x below 10, the art is drawn from column 0 instead of 20, so the
    // ridge runs into the left border. The two border fixtures rely on this: four pixels to the
    // border give 64, three give none.
    canvas.art(c.at.x < 10 ? 0 : 20, 20, c.art);
    // measureDirection gets a view of the canvas. Comparing it with this snapshot afterwards
    // checks that every pixel it traced is left as it was.
    const std::vector<uint8_t> before = canvas.pixels();
    EXPECT_EQ(measureDirection(canvas.view(), c.at.x, c.at.y), c.direction);
    EXPECT_EQ(canvas.pixels(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MeasureDirection,
    ::testing::Values(
        DirectionCase{"EndingRidgeEast", {"3##############"}, {20, 20}, 0},
        DirectionCase{"EndingRidgeWest", {"##############3"}, {34, 20}, 64},
        DirectionCase{"EndingRidgeSouth", {"3", "#", "#", "#", "#", "#", "#", "#", "#", "#", "#",
                                           "#", "#", "#", "#"},
                      {20, 20}, 32},
        // The trace stops at a bifurcation three pixels on.
        DirectionCase{"EndingIntoBifurcation",
                      {"3.......", ".#......", "..#.....", "...5####", "....#...", ".....#..",
                       "......#."},
                      {20, 20}, 16},
        // Fourteen points: the 14th lies one row below the ending's row.
        DirectionCase{"EndingLongRidge",
                      {"3############", "............#", "............#", "............#"},
                      {20, 20}, 1},
        DirectionCase{"EndingDiesOut", {"3###"}, {20, 20}, kNoDirection},
        DirectionCase{"EndingToBorderLongEnough", {"####3"}, {4, 20}, 64},
        DirectionCase{"EndingToBorderTooShort", {"###3"}, {3, 20}, kNoDirection},
        // Branches NE, W and SE: the closest pair is SE and NE, across 0.
        DirectionCase{"Bifurcation",
                      {"...............#", "..............#.", ".............#..",
                       "............#...", "...........#....", "..........#.....",
                       ".........#......", "........#.......", ".......#........",
                       "......#.........", ".....#..........", "....#...........",
                       "...#............", "3##5............", "...#............",
                       "....#...........", ".....#..........", "......#.........",
                       ".......#........", "........#.......", ".........#......",
                       "..........#.....", "...........#....", "............#...",
                       ".............#..", "..............#.", "...............#"},
                      {23, 33}, 0},
        DirectionCase{"BifurcationWithTwoBranches", {"#####5#####"}, {25, 20}, kNoDirection},
        DirectionCase{"OrdinaryRidgePixel", {"3####"}, {22, 20}, kNoDirection}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) {
        // Each instance is named after its fixture, so a failure names the shape.
        return std::string(info.param.name);
    });

// -------------------------------------------------------------- collection

// An 80 x 80 image: 96 x 96 padded, margins 8, centre (40, 40), 12 x 12 blocks.
class Collection : public ::testing::Test {
protected:
    // There are 144 classes, one per 8-pixel block of the 96 x 96 padded canvas, arranged 12 per
    // row; all start at class 0. The session is configured for the 80 x 80 unpadded image.
    Collection() : session(sessionFor(80, 80, 400)), canvas(96, 96), classes(144, 0) {}

    // collect compares the canvas with the snapshot taken by freeze(), so each case must call
    // freeze() after drawing and before collecting.
    MinutiaCandidates collect() {
        MinutiaCandidates candidates;
        collectCandidates(session, canvas.pixels(), classes, candidates);
        EXPECT_EQ(canvas.pixels(), before);
        return candidates;
    }
    void freeze() { before = canvas.pixels(); }
    // Padded pixel -> centre-relative minutia position.
    PixelPoint relative(PixelPoint p) const { return {p.x - 48, p.y - 48}; }

    EngineSession session;
    SkeletonCanvas canvas;
    std::vector<uint8_t> classes;
    std::vector<uint8_t> before;
};

TEST_F(Collection, EdgeMarginAndBackgroundWindow) {
    struct Case {
        PixelPoint ending;
        // A class-8 block counts against an ending only when it falls inside the ending's 15 x 15
        // window.
        int32_t backgroundBlock;  // block index with class 8, or -1
        bool kept;
    };
    // The padded image spans pixels 8 to 87, so endings on its outermost row or column (8 or 87)
    // are dropped, while 9 and 86 are kept. For (41, 41) the window reaches pixel 48, which is in
    // block 6, so a class-8 block at (6, 6) drops that ending, although it spared the one at (40,
    // 40).
    const std::vector<Case> cases{
        {{40, 9}, -1, true},   {{40, 8}, -1, false},  {{9, 40}, -1, true},
        {{8, 40}, -1, false},  {{40, 86}, -1, true},  {{40, 87}, -1, false},
        // The 15 x 15 window round (40, 40) covers blocks 4..5 both ways.
        {{40, 40}, 5 * 12 + 5, false}, {{40, 40}, 4 * 12 + 4, false},
        {{40, 40}, 6 * 12 + 6, true},  {{40, 40}, 3 * 12 + 3, true},
        {{41, 41}, 6 * 12 + 6, false},
    };
    for (const Case& c : cases) {
        canvas = SkeletonCanvas(96, 96);
        std::fill(classes.begin(), classes.end(), 0);
        // Every ending's ridge runs east, so a kept minutia must have direction 0.
        placeEnding(canvas, c.ending, {1, 0});
        if (c.backgroundBlock >= 0) {
            classes[static_cast<std::size_t>(c.backgroundBlock)] = 8;
        }
        freeze();
        const MinutiaCandidates found = collect();
        // If the count differs, ASSERT ends this case before minutiae[0] is read.
        ASSERT_EQ(found.count, c.kept ? 1 : 0) << c.ending.x << "," << c.ending.y;
        if (c.kept) {
            const Minutia& m = found.minutiae[0];
            // Positions are relative to the padded centre 48, which is the image centre 40 plus
            // the 8-pixel margin. For example, the ending at (40, 9) becomes (-8, -39).
            EXPECT_EQ((PixelPoint{m.x, m.y}), relative(c.ending));
            EXPECT_EQ(m.direction, 0);
            EXPECT_TRUE(m.ending);
        }
    }
}

// Sectors are eight direction steps wide, so sectors 0 to 7 span 64 steps. There is no wrap in the
// difference: class 7 against sector 0 differs by 7 and is kept, like a difference of 1.
TEST_F(Collection, OrientationAgainstTheBlockClass) {
    // Direction 0 is sector 0, direction 32 (down) sector 4; a sector
    // difference of 3, 4 or 5 drops the minutia.
    for (int32_t cls = 0; cls < 8; ++cls) {
        for (const PixelPoint step : {PixelPoint{1, 0}, PixelPoint{0, 1}}) {
            canvas = SkeletonCanvas(96, 96);
            std::fill(classes.begin(), classes.end(), static_cast<uint8_t>(cls));
            placeEnding(canvas, {40, 40}, step);
            freeze();
            // An east ridge has direction 0 and a south ridge direction 32; dividing by the eight
            // steps per sector gives sectors 0 and 4.
            const int32_t sector = step.x == 1 ? 0 : 4;
            const int32_t difference = std::abs(sector - cls);
            const bool kept = difference < 3 || difference > 5;
            EXPECT_EQ(collect().count, kept ? 1 : 0) << "class " << cls << " sector " << sector;
        }
    }
}

TEST_F(Collection, CrowdingDropsTheLaterCandidate) {
    struct Case {
        const char* name;
        // Offsets are listed in scan order because, of two crowded endings, the earlier one
        // scanned is the one kept.
        std::vector<PixelPoint> endings;  // offsets from (30, 30), in scan order
        std::vector<bool> kept;
    };
    // For reference, the fourth ending of ThreeWithin20 lies 20 from (0, 0), 12 from (12, 4) and
    // about 12.6 from (0, 12). The third ending of TwoWithin10 lies 9 from (0, 0) and about 9.8
    // from (9, 5).
    const std::vector<Case> cases{
        {"OneWithin8x5", {{0, 0}, {4, 3}}, {true, false}},
        {"EightApartIsFine", {{0, 0}, {8, 3}}, {true, true}},
        {"TwoWithin10", {{0, 0}, {9, 5}, {0, 9}}, {true, true, false}},
        {"ThreeWithin20", {{0, 0}, {12, 4}, {0, 12}, {12, 16}}, {true, true, true, false}},
    };
    for (const Case& c : cases) {
        canvas = SkeletonCanvas(96, 96);
        for (const PixelPoint e : c.endings) {
            placeEnding(canvas, {30 + e.x, 30 + e.y}, {1, 0});
        }
        freeze();
        const MinutiaCandidates found = collect();
        std::vector<PixelPoint> expected;
        for (std::size_t k = 0; k < c.endings.size(); ++k) {
            if (c.kept[k]) {
                expected.push_back(relative({30 + c.endings[k].x, 30 + c.endings[k].y}));
            }
        }
        std::vector<PixelPoint> got;
        // view() covers only the first count entries, in the order collectCandidates kept them.
        for (const Minutia& m : found.view()) {
            got.push_back({m.x, m.y});
        }
        EXPECT_EQ(got, expected) << c.name;
    }
}

// ---------------------------------------------------------------- selection

TEST(Selection, EqualXKeepTheShellSortOrder) {
    // After the distance sort the list is a(5,0) b(5,1) c(7,0) d(5,5); the
    // x sort's first pass swaps a and c, so b ends up before a.
    MinutiaCandidates candidates;
    // Direction holds an id from 1 to 4, so the final order can be read back.
    const std::vector<Minutia> list{{5, 0, 1, true}, {5, 1, 2, true}, {7, 0, 3, true},
                                    {5, 5, 4, true}};
    for (const Minutia& m : list) {
        candidates.minutiae[static_cast<std::size_t>(candidates.count)] = m;
        // Distances are squared lengths from the centre, the same form the collector stores: 25,
        // 26, 49 and 50 here.
        candidates.distances[static_cast<std::size_t>(candidates.count++)] = m.x * m.x + m.y * m.y;
    }
    // The limit of 80 is above the four candidates, so none is dropped and only the ordering is
    // tested.
    selectCandidates(candidates, 80);
    std::vector<int32_t> order;
    for (const Minutia& m : candidates.view()) {
        order.push_back(m.direction);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1, 4}));
}

TEST(Selection, KeepsTheNearestAndOrdersThemByX) {
    MinutiaCandidates candidates;
    uint32_t seed = 12345;
    // A fixed linear congruential generator gives the same 100 points every run. Each coordinate
    // is (seed >> 16) % 200 - 100, so it falls in -100 to 99.
    auto next = [&seed](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 16) % static_cast<uint32_t>(range)) - range / 2;
    };
    std::vector<int32_t> all;
    for (int32_t k = 0; k < 100; ++k) {
        const Minutia m{next(200), next(200), k, true};
        candidates.minutiae[static_cast<std::size_t>(k)] = m;
        candidates.distances[static_cast<std::size_t>(k)] = m.x * m.x + m.y * m.y;
        all.push_back(m.x * m.x + m.y * m.y);
    }
    candidates.count = 100;
    selectCandidates(candidates, 80);
    ASSERT_EQ(candidates.count, 80);
    std::sort(all.begin(), all.end());
    for (int32_t k = 0; k < 80; ++k) {
        const Minutia& m = candidates.minutiae[static_cast<std::size_t>(k)];
        EXPECT_EQ(candidates.distances[static_cast<std::size_t>(k)], m.x * m.x + m.y * m.y);
        // all[79] is the 80th smallest squared distance; any kept minutia at most that far away
        // passes, so ties at that distance may keep either point.
        EXPECT_LE(m.x * m.x + m.y * m.y, all[79]);
        if (k > 0) {
            // After selection the x values must never increase along the list.
            EXPECT_GE(candidates.minutiae[static_cast<std::size_t>(k - 1)].x, m.x);
        }
    }
}

// ---------------------------------------------------- cap and encoding

// A 304 x 304 image (320 x 320 padded, margins 8, centre 152) with 15 x 15
// well separated endings: more than the 200 candidates kept.
class EndingGrid : public ::testing::TestWithParam<int32_t> {
protected:
    // The 1600 classes cover 40 x 40 blocks of 8 pixels and stay 0. The endings sit 20 pixels
    // apart, starting at 12, so their 14-pixel rays never touch.
    EndingGrid() : canvas(320, 320), classes(40 * 40, 0) {
        for (int32_t j = 0; j < 15; ++j) {
            for (int32_t i = 0; i < 15; ++i) {
                placeEnding(canvas, {12 + 20 * i, 12 + 20 * j}, {1, 0});
            }
        }
    }
    SkeletonCanvas canvas;
    std::vector<uint8_t> classes;
};

TEST_P(EndingGrid, CapAtTwoHundredThenNearestInDecreasingX) {
    const EngineSession session = sessionFor(304, 304, GetParam());
    MinutiaCandidates candidates;
    collectCandidates(session, canvas.pixels(), classes, candidates);
    ASSERT_EQ(candidates.count, 200);
    // The 200th in scan order: row 13, column 4 of the grid.
    EXPECT_EQ(candidates.minutiae[199].x, 12 + 80 - 160);
    EXPECT_EQ(candidates.minutiae[199].y, 12 + 260 - 160);
    // The sorted distances of the 200 candidates provide the limit-th nearest distance, which
    // every encoded entry is checked against.
    std::vector<int32_t> distances(candidates.distances.begin(), candidates.distances.end());
    std::sort(distances.begin(), distances.end());

    // The 0xEE fill shows any byte the encoder neither writes nor clears.
    std::vector<uint8_t> record(static_cast<std::size_t>(GetParam()), 0xEE);
    buildTemplate(session, canvas.pixels(), classes, record);
    const int32_t limit = session.minutiaLimit;
    // With 200 candidates against a smaller limit, the count byte equals the limit. Bytes 14 to 17
    // hold the centre, low byte first.
    EXPECT_EQ(record[13], limit);
    EXPECT_EQ(record[14] + 256 * record[15], 152);
    EXPECT_EQ(record[16] + 256 * record[17], 152);
    EXPECT_EQ(record[18], 0);
    EXPECT_EQ(record[19], limit);
    std::vector<std::size_t> offsets;
    for (int32_t k = 0; k < limit; ++k) {
        offsets.push_back(32 + 4 * static_cast<std::size_t>(k));
    }
    // A 256-byte template holds 62 entries: 56 after the header (the last at 252), then six inside
    // the header at 0, 4, 8, 20, 24 and 28. Bytes 12 to 19 are left for the header fields.
    if (GetParam() == 256) {
        ASSERT_EQ(limit, 62);
        offsets.resize(56);
        for (const std::size_t o : {0, 4, 8, 20, 24, 28}) {
            offsets.push_back(o);
        }
        EXPECT_EQ(record[12], 0);
    } else {
        EXPECT_EQ(std::count(record.begin() + 32 + 4 * limit, record.end(), 0),
                  GetParam() - 32 - 4 * limit);
        EXPECT_EQ(std::count(record.begin(), record.begin() + 13, 0), 13);
        EXPECT_EQ(std::count(record.begin() + 20, record.begin() + 32, 0), 12);
    }
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const Minutia m = decodeMinutia(record.data() + offsets[k]);
        EXPECT_EQ(m.direction, 0);
        EXPECT_TRUE(m.ending);
        EXPECT_LE(m.x * m.x + m.y * m.y, distances[static_cast<std::size_t>(limit - 1)]);
        if (k > 0) {
            // The offsets are checked in entry order, so for 256 bytes the entries placed in the
            // header must continue the decreasing-x order.
            EXPECT_GE(decodeMinutia(record.data() + offsets[k - 1]).x, m.x) << k;
        }
    }
}

// The three sizes give limits of 62, 80 and 140.
INSTANTIATE_TEST_SUITE_P(TemplateSizes, EndingGrid, ::testing::Values(256, 400, 600));

// ------------------------------------------------------------ real images

// The FVC images of the shared data folder: uncompressed 8-bit TIFF, one
// strip at byte 512.
struct GreyFile {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

bool readTiff(const std::filesystem::path& path, GreyFile& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Only little-endian ('II') files are read; a big-endian file returns false.
    if (bytes.size() < 16 || bytes[0] != 'I' || bytes[1] != 'I') {
        return false;
    }
    // Both readers assemble bytes low first, as 'II' TIFF requires.
    auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The offset of the first image file directory is stored at byte 4.
    const std::size_t ifd = u32(4);
    if (ifd + 2 > bytes.size()) {
        return false;
    }
    uint32_t stripOffset = 0;
    const uint32_t entries = u16(ifd);
    // Each directory entry is 12 bytes. The loop stops at the stated entry count or at the first
    // entry that would run past the file, whichever comes first.
    for (uint32_t e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= bytes.size(); ++e) {
        const std::size_t at = ifd + 2 + 12 * e;
        const uint32_t tag = u16(at);
        // Field type 3 is a 16-bit SHORT, so only two value bytes are read; any other type is read
        // as 32 bits.
        const uint32_t value = u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8);
        // Tags 256, 257 and 273 are the standard TIFF width, height and strip offset. Only a
        // single strip offset is used, so pixels must be stored in one run.
        if (tag == 256) out.width = static_cast<int32_t>(value);
        if (tag == 257) out.height = static_cast<int32_t>(value);
        if (tag == 273) stripOffset = value;
    }
    const std::size_t size = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    if (out.width <= 0 || out.height <= 0 || stripOffset + size > bytes.size()) {
        return false;
    }
    // One byte per pixel is copied, width times height bytes starting at the strip.
    out.pixels.assign(bytes.begin() + stripOffset, bytes.begin() + stripOffset + size);
    return true;
}

std::vector<std::filesystem::path> sharedImages(std::size_t most) {
    std::vector<std::filesystem::path> found;
    const std::filesystem::path dir(FCC_SHARED_DATA_DIR);
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder yield an empty list instead of
    // throwing.
    if (!std::filesystem::is_directory(dir, ec)) {
        return found;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        const std::string ext = entry.path().extension().string();
        // The extension match is case-sensitive, so .TIF files are skipped.
        if (entry.is_regular_file() && (ext == ".tif" || ext == ".tiff")) {
            found.push_back(entry.path());
        }
    }
    // Sorting makes the same first `most` files get tested on every run.
    std::sort(found.begin(), found.end());
    if (found.size() > most) {
        found.resize(most);
    }
    return found;
}

TEST(RealImages, TemplatesHoldDozensOfMinutiaeInsideTheImage) {
    const std::vector<std::filesystem::path> images = sharedImages(6);
    if (images.empty()) {
        GTEST_SKIP() << "no images in " << FCC_SHARED_DATA_DIR;
    }
    int32_t total = 0;
    for (const auto& path : images) {
        GreyFile image;
        ASSERT_TRUE(readTiff(path, image)) << path;
        // A 600-byte template has a minutia limit of 140, which the byte-19 check below expects.
        EngineSession session = sessionFor(image.width, image.height, 600);
        ExtractionContext context;
        std::vector<uint8_t> record(600, 0);
        int32_t length = 0;
        const int32_t status = context.extract(session, image.pixels, record, length);
        // A period-gate status is accepted alongside success; either way, the record must be
        // filled.
        EXPECT_TRUE(status == kExtractOk || status == kExtractPeriodGate) << path;
        const int32_t count = record[13];
        EXPECT_GE(count, 8) << path;  // the least a template the matcher accepts
        total += count;
        // At 600 bytes every entry lies after the 32-byte header, so the length is exactly 32 + 4
        // per minutia.
        EXPECT_EQ(length, 32 + 4 * count);
        EXPECT_EQ(record[19], 140);
        const int32_t cx = record[14] + 256 * record[15];
        const int32_t cy = record[16] + 256 * record[17];
        // The stored centre is the image centre, rounded down by integer division.
        EXPECT_EQ(cx, image.width / 2);
        EXPECT_EQ(cy, image.height / 2);
        // Starting above any 10-bit magnitude lets the first entry pass the decreasing-x check.
        int32_t previousX = 1 << 20;
        for (int32_t k = 0; k < count; ++k) {
            const Minutia m = decodeMinutia(record.data() + 32 + 4 * k);
            EXPECT_LE(m.x, previousX) << path << " entry " << k;
            previousX = m.x;
            // Adding the centre back turns each relative position into an image pixel, which must
            // lie inside the image.
            EXPECT_GE(m.x + cx, 0);
            EXPECT_LT(m.x + cx, image.width);
            EXPECT_GE(m.y + cy, 0);
            EXPECT_LT(m.y + cy, image.height);
        }
    }
    // Dozens of minutiae on average.
    EXPECT_GE(total, 24 * static_cast<int32_t>(images.size()));
}

}  // namespace
}  // namespace brellin
