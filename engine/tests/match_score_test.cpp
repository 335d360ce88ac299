#include <gtest/gtest.h>

#include "match/score.h"

namespace brellin {
namespace {

struct ScoreCase {
    int32_t probeCount, pairs, percentSum, expected;
};

TEST(MatchScore, WorkedExamples) {
    const ScoreCase cases[] = {
        {40, 20, 1500, 6046}, {40, 4, 200, 314},   {30, 25, 2500, 9409}, {140, 45, 4500, 9999},
        {9, 9, 900, 5437},    {29, 5, 145, 332},   {140, 4, 80, 112},    {40, 2, 200, 0},
        {8, 8, 2000, 9999},
    };
    for (const ScoreCase& c : cases) {
        const ScoreResult r = scoreFromSums(c.probeCount, c.pairs, c.percentSum);
        EXPECT_EQ(r.score, c.expected) << c.probeCount << "/" << c.pairs << "/" << c.percentSum;
        EXPECT_EQ(r.pairCount, c.pairs);
    }
}

TEST(MatchScore, CurveAndPairCountFactor) {
    EXPECT_EQ(scoreCurve(5000), 7849);
    EXPECT_EQ(scoreCurve(666), 2308);
    EXPECT_EQ(scoreCurve(10000), 9976);
    EXPECT_EQ(scoreCurve(0), 0);  // below zero, limited
    // The count factor: f = 54507 at n = 9; above 100000 (n = 25) it does
    // not act; a curve of 15000 is never damped.
    EXPECT_EQ(pairCountFactor(9, 9976), 5437);
    EXPECT_EQ(pairCountFactor(20, 7849), 7113);
    EXPECT_EQ(pairCountFactor(25, 9409), 9409);
    EXPECT_EQ(pairCountFactor(4, 15000), 15000);
    EXPECT_EQ(pairCountFactor(30, 1234), 1234);
}

TEST(MatchScore, DoublePrecisionStepForTwentyNine) {
    // 100 s / 29 truncated, except where the double-precision product of s
    // and 10000 / 2900 falls just below the whole number.
    int32_t below = 0;
    for (int32_t s = 29; s <= 29 * 100; s += 29) {
        const double t = static_cast<double>(s) * (10000.0 / 2900.0);
        const auto truncated = static_cast<int32_t>(t);
        if (truncated != 100 * s / 29) {
            ++below;
            EXPECT_EQ(truncated, 100 * s / 29 - 1) << s;
        }
    }
    EXPECT_GT(below, 0);
    // s = 145: t = 499, not 500, and the curve tells them apart.
    EXPECT_EQ(scoreFromSums(29, 5, 145).score, 332);
    EXPECT_EQ(scoreCurve(499), 1787);
    EXPECT_EQ(scoreCurve(500), 1804);
}

TEST(MatchScore, ComputeScoreCountsFirstCandidatesOfPairedMinutiae) {
    PairLists pairs{};
    for (int32_t k = 0; k < 20; ++k) {
        pairs[static_cast<std::size_t>(k)].count = 1;
        pairs[static_cast<std::size_t>(k)].candidates[0].percentScore = 75;
        pairs[static_cast<std::size_t>(k)].candidates[1].percentScore = 100;  // never counted
    }
    pairs[25].candidates[0].percentScore = 100;  // unpaired: not counted
    const ScoreResult r = computeScore(pairs, 40);
    EXPECT_EQ(r.pairCount, 20);
    EXPECT_EQ(r.score, 6046);
}

}  // namespace
}  // namespace brellin
