// Minutiae detection on small skeleton fixtures: labelling, ridge
// following, spur cuts, gap joins and their refusals, bifurcation repairs
// and the block-by-block driver.
#include "extract/minutiae_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton_canvas.h"

namespace brellin {
namespace {

using testing::SkeletonCanvas;
using Art = std::vector<std::string>;

// ---------------------------------------------------------------- angles

TEST(DegreeAngle, BearingsInWholeDegreesTruncatedTowardsZero) {
    struct Case {
        PixelPoint to;
        int32_t degrees;
    };
    const PixelPoint from{20, 20};
    const std::vector<Case> cases{
        {{20, 20}, 0},    {{25, 20}, 0},     {{20, 25}, 90},    {{15, 20}, 180},
        {{20, 15}, -90},  {{21, 21}, 45},    {{19, 19}, -135},  {{23, 24}, 50},
        {{17, 16}, -129},  // e = -(64 - 18) = -46 -> -129.375
    };
    for (const Case& c : cases) {
        EXPECT_EQ(degreeAngle(from, c.to), c.degrees) << c.to.x << "," << c.to.y;
    }
}

TEST(RidgeDirection, MeanOnlyWhereTheRuleGivesIt) {
    struct Case {
        int32_t o, t, d;
    };
    const std::vector<Case> cases{
        {10, 4, 7},   {4, 10, 1},    {0, 30, 30},  {30, 0, 30},    {-10, -4, -7},
        {-4, -10, -1}, {-10, 20, -15}, {170, -170, 170}, {-170, 170, -170},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ridgeDirection(c.o, c.t), c.d) << c.o << "," << c.t;
    }
}

// ------------------------------------------------------------- labelling

TEST(LabelSkeleton, CrossingNumberLabelsInsideTheWindowOnly) {
    SkeletonCanvas canvas(24, 30);
    canvas.art(2, 5, {
        "..####......",  // row 5: above row 8, never labelled
        "............",
        "............",
        "............",
        "............",
        ".#..........",  // row 10: isolated pixel
        "............",
        "........#...",
        "........#...",
        "..#####.#...",  // row 14: straight piece; T junction below
        "........####",
        "........#...",
        "........#...",
        "............",
        "..#...#.....",  // row 19: a diagonal crossing
        "...#.#......",
        "....#.......",
        "...#.#......",
        "..#...#.....",
    });
    labelSkeleton(canvas.view(), 0, 0, 24, 30);
    EXPECT_EQ(canvas.crop(2, 5, 12, 19), (Art{
        "..####......",
        "............",
        "............",
        "............",
        "............",
        "............",
        "............",
        "........3...",
        "........#...",
        "..3###3.#...",
        "........5##3",
        "........#...",
        "........3...",
        "............",
        "..3...3.....",
        "...#.#......",
        "....9.......",
        "...#.#......",
        "..3...3.....",
    }));
}

TEST(LabelSkeleton, WindowBoundsExcludeTheUpperEnds) {
    SkeletonCanvas canvas(20, 20);
    canvas.ray({4, 10}, {1, 0}, 10);
    labelSkeleton(canvas.view(), 4, 10, 8, 11);  // columns 4..7 only
    EXPECT_EQ(canvas.crop(4, 10, 10, 1), (Art{"3#########"}));
}

// ------------------------------------------------------- ridge following

TEST(FollowRidge, StopsAtLabelledPointOrAfterThirteenPoints) {
    SkeletonCanvas canvas(40, 40);
    canvas.ray({10, 10}, {1, 0}, 20);
    canvas.ray({10, 20}, {1, 0}, 5);
    canvas.label();
    RidgePath path;
    ASSERT_EQ(followRidge(canvas.view(), {10, 10}, path), 13);
    EXPECT_EQ(path.last(), (PixelPoint{21, 10}));
    EXPECT_EQ(followedRidgeDirection(path), 0);
    ASSERT_EQ(followRidge(canvas.view(), {14, 20}, path), 6);
    EXPECT_EQ(path.last(), (PixelPoint{10, 20}));
    EXPECT_EQ(followedRidgeDirection(path), 180);
}

TEST(FollowRidge, FailsWhenItComesBackToTheStartOrDiesOut) {
    SkeletonCanvas canvas(30, 30);
    canvas.art(10, 10, {
        "3#",
        ".#",
    });
    RidgePath path;
    EXPECT_EQ(followRidge(canvas.view(), {10, 10}, path), 0);
    canvas.at(20, 20) = kLabelEnding;
    EXPECT_EQ(followRidge(canvas.view(), {20, 20}, path), 0);
}

TEST(FollowRidge, PointOnTheImageBorderIsDropped) {
    SkeletonCanvas canvas(20, 20);
    canvas.ray({0, 10}, {1, 0}, 4);
    canvas.at(3, 10) = kLabelEnding;
    RidgePath path;
    ASSERT_EQ(followRidge(canvas.view(), {3, 10}, path), 4);
    EXPECT_EQ(path.last(), (PixelPoint{1, 10}));
}

TEST(FollowBranch, ReportsAnotherBifurcationAndSkipsPixelsBesideTheStart) {
    SkeletonCanvas canvas(40, 40);
    // Bifurcation at (10, 20) with branches E, N and S; the E branch runs
    // into a second bifurcation at (15, 20).
    canvas.ray({10, 20}, {1, 0}, 14);
    canvas.ray({10, 12}, {0, 1}, 17);
    canvas.ray({15, 21}, {0, 1}, 6);
    canvas.label();
    ASSERT_EQ(canvas.at(10, 20), kLabelBifurcation);
    ASSERT_EQ(canvas.at(15, 20), kLabelBifurcation);
    RidgePath branch;
    branch.points[0] = {10, 20};
    branch.points[1] = {11, 20};
    branch.count = 2;
    EXPECT_EQ(followBranch(canvas.view(), branch), BranchEnd::reachedBifurcation);
    EXPECT_EQ(branch.count, 6);
    branch.points[1] = {10, 19};
    branch.count = 2;
    EXPECT_EQ(followBranch(canvas.view(), branch), BranchEnd::done);
    EXPECT_EQ(branch.last(), (PixelPoint{10, 12}));
}

// A branch that loops back into its own bifurcation appends a value-5
// point: that counts as reaching a bifurcation, not as coming back to the
// start. A start that is no bifurcation still makes the return a failure.
TEST(FollowBranch, LoopBackIntoItsOwnBifurcationReachesABifurcation) {
    SkeletonCanvas canvas(30, 30);
    canvas.art(10, 9, {
        ".##.",
        "5..#",
        ".##.",
    });
    RidgePath branch;
    branch.points[0] = {10, 10};
    branch.points[1] = {11, 9};
    branch.count = 2;
    EXPECT_EQ(followBranch(canvas.view(), branch), BranchEnd::reachedBifurcation);
    EXPECT_EQ(branch.count, 7);
    EXPECT_EQ(branch.last(), (PixelPoint{10, 10}));
    canvas.at(10, 10) = kLabelEnding;
    branch.count = 2;
    EXPECT_EQ(followBranch(canvas.view(), branch), BranchEnd::failed);
    EXPECT_EQ(branch.last(), (PixelPoint{10, 10}));
}

// ----------------------------------------------------------- spur cutting

struct SpurCase {
    int32_t spurLength;  // pixels hanging below the ridge, the ending included
    int32_t stepLimit;
    int32_t deletionBound;
    bool removed;
};

class SpurRemoval : public ::testing::TestWithParam<SpurCase> {};

TEST_P(SpurRemoval, HangingSpurGoesWhenShortEnough) {
    const SpurCase& c = GetParam();
    SkeletonCanvas canvas(40, 40);
    canvas.ray({5, 10}, {1, 0}, 25);                // ridge, junction at (15, 10)
    canvas.ray({15, 11}, {0, 1}, c.spurLength);  // spur downwards
    canvas.label();
    const PixelPoint ending{15, 10 + c.spurLength};
    ASSERT_EQ(canvas.at(ending), kLabelEnding);
    ASSERT_EQ(canvas.at({15, 10}), kLabelBifurcation);
    const std::vector<uint8_t> before = canvas.pixels();
    removeSpurs(canvas.view(), {0, 0, 40, 40}, c.stepLimit, c.deletionBound);
    if (!c.removed) {
        EXPECT_EQ(canvas.pixels(), before);
        return;
    }
    for (int32_t y = 11; y <= ending.y; ++y) {
        EXPECT_EQ(canvas.at(15, y), 0) << y;
    }
    EXPECT_EQ(canvas.at({15, 10}), kLabelRidge);
    EXPECT_EQ(canvas.at({5, 10}), kLabelEnding);
    EXPECT_EQ(canvas.at({29, 10}), kLabelEnding);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpurRemoval,
                         ::testing::Values(SpurCase{3, 14, 6, true}, SpurCase{4, 14, 6, true},
                                           SpurCase{5, 14, 6, false}, SpurCase{5, 10, 10, true},
                                           SpurCase{8, 10, 10, true},
                                           SpurCase{9, 10, 10, false}));

TEST(SpurRemovalPiece, ShortPieceWithTwoEndingsDisappearsCompletely) {
    struct Case {
        int32_t length;
        int32_t stepLimit;
        int32_t deletionBound;
        bool removed;
    };
    for (const Case& c : std::vector<Case>{
             {5, 14, 6, true}, {7, 14, 6, false}, {7, 10, 10, true}, {9, 10, 10, true},
             {10, 10, 10, false}}) {
        SkeletonCanvas canvas(40, 40);
        canvas.ray({10, 20}, {1, 0}, c.length);
        canvas.label();
        const std::vector<uint8_t> before = canvas.pixels();
        removeSpurs(canvas.view(), {0, 0, 40, 40}, c.stepLimit, c.deletionBound);
        if (c.removed) {
            EXPECT_EQ(canvas.pixels(), std::vector<uint8_t>(before.size(), 0)) << c.length;
        } else {
            EXPECT_EQ(canvas.pixels(), before) << c.length;
        }
    }
}

// ------------------------------------------------------------ gap joining

TEST(DigitalSegment, MinorCoordinateNeverDecreasesWhicheverEndComesFirst) {
    struct Case {
        PixelPoint a, b;
        std::vector<PixelPoint> walk;
    };
    const std::vector<Case> cases{
        {{0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {{0, 5}, {5, 3}, {{5, 3}, {4, 3}, {3, 4}, {2, 4}, {1, 5}, {0, 5}}},
        {{2, 0}, {0, 3}, {{0, 3}, {1, 2}, {1, 1}, {2, 0}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{4, 1}, {0, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            std::vector<PixelPoint> walk;
            walkDigitalSegment(swapped ? c.b : c.a, swapped ? c.a : c.b, [&](PixelPoint p) {
                walk.push_back(p);
                return true;
            });
            EXPECT_EQ(walk, c.walk) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
        }
    }
}

TEST(DrawSegment, SetsEveryPixelOfTheWalkIncludingAColumn) {
    SkeletonCanvas canvas(12, 12);
    drawSegment(canvas.view(), {1, 1}, {6, 3});
    drawSegment(canvas.view(), {9, 8}, {9, 4});
    EXPECT_EQ(canvas.crop(0, 0, 11, 10), (Art{
        "...........",
        ".##........",
        "...##......",
        ".....##....",
        ".........#.",
        ".........#.",
        ".........#.",
        ".........#.",
        ".........#.",
        "...........",
    }));
}

struct Ray {
    PixelPoint start;
    PixelPoint step;
    int32_t length;
};

struct GapCase {
    const char* name;
    PixelPoint a;
    PixelPoint aStep;  // A's ridge runs this way from A
    PixelPoint b;
    PixelPoint bStep;
    std::vector<Ray> others;
    bool joined;
    // Where the pair faces: whether B takes A as partner, whether the gap
    // line is clear (-1: not looked at).
    int32_t mutual = -1;
    int32_t clear = -1;
};

class GapJoining : public ::testing::TestWithParam<GapCase> {};

TEST_P(GapJoining, JoinsFacingEndsOverAClearGapOnly) {
    const GapCase& c = GetParam();
    SkeletonCanvas canvas(64, 64);
    canvas.ray(c.a, c.aStep, 13);
    canvas.ray(c.b, c.bStep, 13);
    for (const Ray& r : c.others) {
        canvas.ray(r.start, r.step, r.length);
    }
    canvas.label();
    ASSERT_EQ(canvas.at(c.a), kLabelEnding);
    ASSERT_EQ(canvas.at(c.b), kLabelEnding);
    if (c.mutual >= 0) {
        EXPECT_EQ(isMutualPartner(canvas.view(), c.a, c.b), c.mutual != 0);
    }
    if (c.clear >= 0) {
        EXPECT_EQ(isGapClear(canvas.view(), c.a, c.b), c.clear != 0);
    }
    const std::vector<uint8_t> before = canvas.pixels();
    // The window of A's block.
    const PixelWindow window{c.a.x / 8 * 8, c.a.y / 8 * 8, c.a.x / 8 * 8 + 8, c.a.y / 8 * 8 + 8};
    joinRidgeGaps(canvas.view(), window);
    if (!c.joined) {
        EXPECT_EQ(canvas.pixels(), before);
        return;
    }
    walkDigitalSegment(c.a, c.b, [&](PixelPoint p) {
        EXPECT_EQ(canvas.at(p), kLabelRidge) << p.x << "," << p.y;
        return true;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GapJoining,
    ::testing::Values(
        GapCase{"Horizontal", {22, 20}, {-1, 0}, {28, 20}, {1, 0}, {}, true},
        // A ridge whose end touches the gap line from below: only the line
        // itself is tested for a horizontal gap.
        GapCase{"HorizontalBesideRidge", {22, 20}, {-1, 0}, {28, 20}, {1, 0},
                {{{25, 21}, {0, 1}, 10}}, true, 1, 1},
        GapCase{"HorizontalCrossedByRidge", {22, 20}, {-1, 0}, {28, 20}, {1, 0},
                {{{25, 20}, {0, 1}, 10}}, false, 1, 0},
        GapCase{"Diagonal", {20, 20}, {-1, -1}, {25, 25}, {1, 1}, {}, true},
        GapCase{"DiagonalBesideRidge", {20, 20}, {-1, -1}, {25, 25}, {1, 1},
                {{{23, 21}, {1, 0}, 10}}, false, 1, 0},
        GapCase{"NotFacing", {22, 20}, {-1, 0}, {28, 20}, {0, 1}, {}, false},
        GapCase{"TooFar", {22, 20}, {-1, 0}, {33, 20}, {1, 0}, {}, false},
        // B's best partner is another ending, nearer and facing it.
        GapCase{"NotMutual", {22, 20}, {-1, 0}, {28, 20}, {1, 0},
                {{{24, 23}, {-1, 0}, 13}}, false, 0, 1}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

TEST(IsGapClear, PixelBesideAnEndIsAcceptedButNotBesideAnotherRidge) {
    SkeletonCanvas canvas(40, 40);
    const PixelPoint a{10, 10};
    const PixelPoint b{15, 13};
    canvas.at(a.x, a.y) = kLabelEnding;
    canvas.at(b.x, b.y) = kLabelEnding;
    canvas.at(9, 10) = kLabelRidge;  // beside A only
    EXPECT_TRUE(isGapClear(canvas.view(), a, b));
    canvas.at(13, 10) = kLabelRidge;  // beside the line, away from both ends
    EXPECT_FALSE(isGapClear(canvas.view(), a, b));
    EXPECT_FALSE(isGapClear(canvas.view(), b, a));
}

// ----------------------------------------------------- bifurcation repairs

TEST(CleanBifurcations, BranchStartingOnABifurcationErasesTheSquare) {
    SkeletonCanvas canvas(48, 48);
    canvas.ray({5, 20}, {1, 0}, 15);    // W branch of X = (20, 20)
    canvas.at(20, 20) = kLabelBifurcation;
    canvas.ray({20, 21}, {0, 1}, 13);   // S branch
    canvas.at(21, 20) = kLabelBifurcation;   // E branch starts on a bifurcation
    canvas.ray({22, 20}, {1, 0}, 13);
    canvas.ray({22, 19}, {1, -1}, 10);
    cleanBifurcations(canvas.view(), {16, 16, 24, 24});
    for (int32_t y = 18; y <= 22; ++y) {
        for (int32_t x = 18; x <= 22; ++x) {
            EXPECT_EQ(canvas.at(x, y), 0) << x << "," << y;
        }
    }
    // The area round it is relabelled: the cut ridges end there now.
    for (const PixelPoint end : {PixelPoint{17, 20}, PixelPoint{20, 23}, PixelPoint{23, 20},
                                 PixelPoint{23, 18}}) {
        EXPECT_EQ(canvas.at(end), kLabelEnding) << end.x << "," << end.y;
    }
}

struct LoopCase {
    const char* name;
    std::vector<Ray> southBranch;  // from X = (20, 20) to Y = (24, 24)
    std::vector<PixelPoint> cut;   // pixels erased by opening the loop
    PixelPoint kept;               // the cut branch's last point before Y
};

class LoopOpening : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopOpening, LongerBranchOrTheLaterOfEqualOnesIsCut) {
    const LoopCase& c = GetParam();
    SkeletonCanvas canvas(48, 48);
    canvas.ray({6, 20}, {1, 0}, 14);    // tail W of X
    canvas.ray({20, 20}, {1, 0}, 5);    // E branch: along row 20 ...
    canvas.ray({24, 21}, {0, 1}, 4);    // ... and down to Y
    canvas.ray({25, 25}, {1, 1}, 12);   // tail SE of Y
    for (const Ray& r : c.southBranch) {
        canvas.ray(r.start, r.step, r.length);
    }
    canvas.label();
    ASSERT_EQ(canvas.at(20, 20), kLabelBifurcation);
    ASSERT_EQ(canvas.at(24, 24), kLabelBifurcation);
    cleanBifurcations(canvas.view(), {16, 16, 24, 24});
    for (const PixelPoint p : c.cut) {
        EXPECT_EQ(canvas.at(p), 0) << p.x << "," << p.y;
    }
    EXPECT_NE(canvas.at(c.kept), 0);
    EXPECT_EQ(canvas.at(20, 20), kLabelRidge);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LoopOpening,
    ::testing::Values(
        // Both branches 9 points long: the later one (S) is cut.
        LoopCase{"EqualBranches",
                 {{{20, 21}, {0, 1}, 4}, {{21, 24}, {1, 0}, 3}},
                 {{20, 21}, {20, 22}, {20, 23}, {20, 24}, {21, 24}, {22, 24}},
                 {23, 24}},
        // A diagonal S branch of 6 points: the longer E branch is cut.
        LoopCase{"LongerEastBranch",
                 {{{20, 21}, {0, 1}, 1}, {{21, 22}, {1, 1}, 3}},
                 {{21, 20}, {22, 20}, {23, 20}, {24, 20}, {24, 21}, {24, 22}},
                 {24, 23}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// A loop that leaves X = (20, 20) to the NE and comes back from the SE:
// both of its branches end on X itself, a value-5 point, so they count as
// reaching a bifurcation (m = 2, k = 1, score 2) and the loop is opened by
// cutting the later branch.
TEST(CleanBifurcations, LoopBackIntoTheSameBifurcationIsScoredAndOpened) {
    SkeletonCanvas canvas(48, 48);
    canvas.ray({8, 20}, {1, 0}, 13);  // W tail, X at its east end
    canvas.art(21, 19, {
        "##.",
        "..#",
        "##.",
    });
    canvas.label();
    ASSERT_EQ(canvas.at(20, 20), kLabelBifurcation);
    cleanBifurcations(canvas.view(), {16, 16, 24, 24});
    EXPECT_EQ(canvas.crop(18, 18, 7, 5), (Art{
        ".......",
        "...3...",
        "###....",
        ".......",
        ".......",
    }));
}

TEST(CleanBifurcations, ShortBridgeBetweenParallelRidgesIsRemoved) {
    SkeletonCanvas canvas(48, 48);
    canvas.ray({20, 10}, {0, 1}, 21);
    canvas.ray({26, 10}, {0, 1}, 21);
    canvas.ray({21, 20}, {1, 0}, 5);
    canvas.label();
    ASSERT_EQ(canvas.at(20, 20), kLabelBifurcation);
    cleanBifurcations(canvas.view(), {16, 16, 24, 24});
    SkeletonCanvas expected(48, 48);
    expected.ray({20, 10}, {0, 1}, 21);
    expected.ray({26, 10}, {0, 1}, 21);
    expected.label();
    EXPECT_EQ(canvas.crop(18, 8, 10, 24), expected.crop(18, 8, 10, 24));
}

// removeBridge without an odd branch: a short branch 0 that ends on a
// bifurcation is cut when the angles from it to the others add up to about
// a half turn.
TEST(RemoveBridge, BranchEndingOnABifurcationIsCutOnlyAtAboutAHalfTurn) {
    struct Case {
        PixelPoint branch1Step;  // branch 0 runs E, branch 2 W
        bool cut;
    };
    // Branch 1 at 22 degrees: no branch is odd, d01 + d20 = 22 + 180 (cut).
    // At 45 degrees branch 1 is odd but ends on no bifurcation, and
    // 45 + 180 is too much.
    for (const Case& c : {Case{{7, 3}, true}, Case{{7, 7}, false}}) {
        SkeletonCanvas canvas(48, 48);
        const PixelPoint x{20, 20};
        BranchSet branches;
        auto makeBranch = [&](RidgePath& path, PixelPoint first, PixelPoint far, int32_t n) {
            path.points[0] = x;
            for (int32_t k = 1; k < n; ++k) {
                path.points[static_cast<std::size_t>(k)] = {
                    first.x + (far.x - first.x) * (k - 1) / (n - 2),
                    first.y + (far.y - first.y) * (k - 1) / (n - 2)};
                canvas.at(path.points[static_cast<std::size_t>(k)].x,
                          path.points[static_cast<std::size_t>(k)].y) = kLabelRidge;
            }
            path.count = n;
        };
        makeBranch(branches[0], {21, 20}, {26, 20}, 7);
        makeBranch(branches[1], {21, 21}, {21 + c.branch1Step.x, 21 + c.branch1Step.y}, 9);
        makeBranch(branches[2], {19, 20}, {12, 20}, 9);
        canvas.at(x.x, x.y) = kLabelBifurcation;
        canvas.at(26, 20) = kLabelBifurcation;
        const std::vector<uint8_t> before = canvas.pixels();
        EXPECT_TRUE(removeBridge(canvas.view(), branches));
        if (!c.cut) {
            EXPECT_EQ(canvas.pixels(), before);
            continue;
        }
        // Points 1 .. n - 3 go; the point before the far bifurcation stays.
        EXPECT_EQ(canvas.crop(20, 20, 7, 1), (Art{"#....##"}));
    }
}

TEST(RemoveBridge, NothingEndingOnABifurcationChangesNothing) {
    SkeletonCanvas canvas(48, 48);
    BranchSet branches;
    for (std::size_t b = 0; b < 3; ++b) {
        branches[b].points[0] = {20, 20};
        branches[b].points[1] = {21, 20};
        branches[b].count = 2;  // a failed branch: its angle is 0
    }
    canvas.at(20, 20) = kLabelBifurcation;
    canvas.at(21, 20) = kLabelRidge;
    const std::vector<uint8_t> before = canvas.pixels();
    EXPECT_FALSE(removeBridge(canvas.view(), branches));
    EXPECT_EQ(canvas.pixels(), before);
}

// ------------------------------------------------------------ the driver

TEST(DetectMinutiae, RepairsSpurAndGapAndLabelsTheRest) {
    SkeletonCanvas canvas(64, 64);
    canvas.ray({12, 20}, {1, 0}, 40);   // ridge with a spur
    canvas.ray({30, 21}, {0, 1}, 3);
    canvas.ray({12, 40}, {1, 0}, 18);   // two ridges with a gap of 6
    canvas.ray({36, 40}, {1, 0}, 16);
    detectMinutiae(64, 64, 8, 8, canvas.pixels(), {});
    SkeletonCanvas expected(64, 64);
    expected.ray({12, 20}, {1, 0}, 40);
    expected.ray({12, 40}, {1, 0}, 40);
    expected.label();
    EXPECT_EQ(canvas.crop(0, 0, 64, 64), expected.crop(0, 0, 64, 64));
}

TEST(DetectMinutiae, SkeletonWithoutLabelledPointsOnlyGetsLabelled) {
    SkeletonCanvas canvas(64, 64);
    canvas.art(20, 20, {
        ".###.",
        "#...#",
        "#...#",
        ".###.",
    });
    canvas.at(40, 40) = kLabelRidge;  // isolated: removed by the labelling
    canvas.at(3, 3) = kLabelRidge;    // outside every labelling window
    SkeletonCanvas expected = canvas;
    expected.at(40, 40) = 0;
    detectMinutiae(64, 64, 8, 8, canvas.pixels(), {});
    EXPECT_EQ(canvas.pixels(), expected.pixels());
}

// The block order written out plainly: a full scan of the grid for the
// smallest non-zero count (first in row-major order among equals), every
// repair of the block run, and a recount of the 3 x 3 blocks round it.
void detectMinutiaeByFullScan(int32_t wp, int32_t hp, int32_t columns, int32_t rows,
                              SkeletonCanvas& canvas) {
    const SkeletonImage image = canvas.view();
    labelSkeleton(image, 8, 8, wp - 8, hp - 8);
    std::vector<int32_t> counts(static_cast<std::size_t>(columns * rows), 0);
    std::vector<bool> done(counts.size(), false);
    const auto count = [&](int32_t r, int32_t c) -> int32_t& {
        return counts[static_cast<std::size_t>(r * columns + c)];
    };
    const auto recount = [&](int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
        for (int32_t y = std::max(8, 8 * r0); y < std::min(hp - 8, 8 * r1 + 8); ++y) {
            for (int32_t x = std::max(8, 8 * c0); x < std::min(wp - 8, 8 * c1 + 8); ++x) {
                if (image.at(x, y) > 1) {
                    ++count(y / 8, x / 8);
                }
            }
        }
    };
    recount(0, 0, rows - 1, columns - 1);
    for (;;) {
        int32_t best = 0;
        int32_t br = 0;
        int32_t bc = 0;
        for (int32_t r = 1; r <= rows - 2; ++r) {
            for (int32_t c = 1; c <= columns - 2; ++c) {
                const int32_t n = count(r, c);
                if (!done[static_cast<std::size_t>(r * columns + c)] && n != 0 &&
                    (best == 0 || n < best)) {
                    best = n;
                    br = r;
                    bc = c;
                }
            }
        }
        if (best == 0) {
            return;
        }
        // All five repairs, each run whatever the ones before did, and the
        // relabelling of the widened window.
        const PixelWindow window{std::max(8, 8 * bc), std::max(8, 8 * br),
                                 std::min(wp - 8, 8 * bc + 8), std::min(hp - 8, 8 * br + 8)};
        removeSpurs(image, window, 14, 6);
        joinRidgeGaps(image, window);
        cleanBifurcations(image, window);
        removeSpurs(image, window, 14, 6);
        joinRidgeGaps(image, window);
        labelSkeleton(image, window.x0 - 10, window.y0 - 10, window.x1 + 10, window.y1 + 10);
        done[static_cast<std::size_t>(br * columns + bc)] = true;
        const int32_t r0 = std::max(br - 1, 0);
        const int32_t r1 = std::min(br + 1, rows - 1);
        const int32_t c0 = std::max(bc - 1, 0);
        const int32_t c1 = std::min(bc + 1, columns - 1);
        for (int32_t r = r0; r <= r1; ++r) {
            for (int32_t c = c0; c <= c1; ++c) {
                count(r, c) = 0;
            }
        }
        recount(r0, c0, r1, c1);
    }
}

// Many equal counts: the scheduled order must be the plain scan's, tie for
// tie, or the repairs (which reach into neighbouring blocks) come out
// differently.
TEST(DetectMinutiae, BlockOrderEqualsAFullScanOfTheGrid) {
    for (const uint32_t seed : {1u, 7u, 12345u}) {
        const int32_t wp = 96;
        const int32_t hp = 80;
        SkeletonCanvas canvas(wp, hp);
        uint32_t state = seed;
        const auto next = [&](int32_t bound) {
            state = state * 1664525u + 1013904223u;
            return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(bound));
        };
        const std::array<PixelPoint, 4> steps{{{1, 0}, {0, 1}, {1, 1}, {1, -1}}};
        for (int32_t k = 0; k < 40; ++k) {
            const PixelPoint step = steps[static_cast<std::size_t>(next(4))];
            const int32_t length = 2 + next(14);
            const PixelPoint start{10 + next(wp - 40), 20 + next(hp - 40)};
            canvas.ray(start, step, length);
        }
        SkeletonCanvas expected = canvas;
        detectMinutiae(wp, hp, wp / 8, hp / 8, canvas.pixels(), {});
        detectMinutiaeByFullScan(wp, hp, wp / 8, hp / 8, expected);
        EXPECT_EQ(canvas.crop(0, 0, wp, hp), expected.crop(0, 0, wp, hp)) << seed;
    }
}

TEST(DetectMinutiae, BufferSmallerThanTheImageIsLeftAlone) {
    std::vector<uint8_t> pixels(100, 1);
    detectMinutiae(64, 64, 8, 8, pixels, {});
    EXPECT_EQ(pixels, std::vector<uint8_t>(100, 1));
}

}  // namespace
}  // namespace brellin
