#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace brellin {
namespace {

TEST(GeometryTables, DistanceEntriesAreRoundedHalfUpSquareRoots) {
    int32_t largest = 0;
    for (int32_t a = 0; a < kVectorTableSize; ++a) {
        for (int32_t b = 0; b < kVectorTableSize; ++b) {
            const int64_t r = distanceTable(a, b);
            const int64_t four = 4 * static_cast<int64_t>(a * a + b * b);
            // r - 1/2 <= sqrt(n) < r + 1/2, doubled and squared: all integers.
            if (r > 0) {
                ASSERT_LE((2 * r - 1) * (2 * r - 1), four) << a << "," << b;
            }
            ASSERT_LT(four, (2 * r + 1) * (2 * r + 1)) << a << "," << b;
            largest = std::max<int32_t>(largest, static_cast<int32_t>(r));
        }
    }
    EXPECT_EQ(largest, 211);
    EXPECT_EQ(&distanceTableData()[0], &kDistanceTable[0]);
}

TEST(GeometryTables, ArcTangentEntriesAreFlooredBearings) {
    const long double pi = std::acos(-1.0L);
    for (int32_t a = 0; a < kVectorTableSize; ++a) {
        for (int32_t b = 0; b < kVectorTableSize; ++b) {
            const int32_t e = arcTangentTable(a, b);
            // Exact boundaries: the axes and the diagonal, decided in integers.
            if (a == b) {
                ASSERT_EQ(e, 16) << a;
                continue;
            }
            if (b == 0) {
                ASSERT_EQ(e, 0) << a;
                continue;
            }
            if (a == 0) {
                ASSERT_EQ(e, 32) << b;
                continue;
            }
            // Elsewhere e pi/64 <= angle < (e + 1) pi/64, i.e. the cross
            // products with both boundary directions have the stated signs;
            // they are far from zero, so long double decides them safely.
            const long double lo = e * pi / 64;
            const long double hi = (e + 1) * pi / 64;
            const long double crossLo = b * std::cos(lo) - a * std::sin(lo);
            const long double crossHi = b * std::cos(hi) - a * std::sin(hi);
            ASSERT_GT(crossLo, 1e-9L) << a << "," << b << " -> " << e;
            ASSERT_LT(crossHi, -1e-9L) << a << "," << b << " -> " << e;
        }
    }
    EXPECT_EQ(&arcTangentTableData()[0], &kArcTangentTable[0]);
}

TEST(GeometryTables, WeightTables) {
    const std::array<int32_t, 14> angle = {10, 9, 7, 5, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(kAngleWeights, angle);
    for (int32_t k = 0; k < 30; ++k) {
        EXPECT_EQ(kDistanceWeights[static_cast<std::size_t>(k)], 10 - k / 3) << k;
    }
}

TEST(GeometryTables, ToleranceTableFollowsItsRuleAndExtendsBeyond) {
    ASSERT_EQ(initMatcher(), 0);
    const MatcherTables& t = matcherTables();
    for (int32_t d = 0; d < kToleranceTableSize; ++d) {
        EXPECT_EQ(t.tolerance[static_cast<std::size_t>(d)],
                  std::max(7, (35000 + 3500 * d) / 10000))
            << d;
    }
    const std::pair<int32_t, int32_t> cases[] = {{0, 7},    {12, 7},   {13, 8},    {62, 25},
                                                 {76, 30},  {90, 35},  {100, 38},  {119, 45},
                                                 {724, 256}, {725, 257}, {1000, 353}, {3000, 1053}};
    for (const auto& [d, want] : cases) {
        EXPECT_EQ(toleranceFor(d), want) << d;
    }
}

TEST(GeometryTables, InitMatcherSettingsAndConcurrentFirstUse) {
    std::vector<std::thread> threads;
    std::vector<int32_t> results(4, -1);
    for (std::size_t k = 0; k < results.size(); ++k) {
        threads.emplace_back([&results, k] { results[k] = initMatcher(); });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (const int32_t r : results) {
        EXPECT_EQ(r, 0);
    }
    const MatcherSettings& s = matcherTables().settings;
    EXPECT_EQ(s.neighbourSlots, 8);
    EXPECT_EQ(s.minCandidateScore, 10);
    EXPECT_EQ(s.minMatchedNeighbours, 2);
    EXPECT_EQ(s.agreementAngle, 8);
    EXPECT_EQ(s.agreementDistance, 16);
    EXPECT_EQ(s.neighbourDirectionTolerance, 8);
    EXPECT_EQ(s.nearNeighbourDirectionTolerance, 9);
    EXPECT_EQ(s.seedRotationTolerance, 10);
    EXPECT_EQ(s.maxOffset, 150);
    EXPECT_EQ(s.minSupport, 20);
}

struct LookupCase {
    int32_t a, b, distance, bearing;
};

TEST(GeometryHelpers, VectorLookup) {
    const LookupCase cases[] = {
        {3, 4, 5, 18},   {4, 3, 5, 13},       {10, 10, 14, 16}, {0, 0, 0, 16},
        {300, 0, 300, 0}, {149, 150, 210, 16}, {0, 300, 300, 32}, {1022, 1022, 7 * 206, 16},
    };
    for (const auto& c : cases) {
        const VectorPolar v = vectorLookup(c.a, c.b);
        EXPECT_EQ(v.distance, c.distance) << c.a << "," << c.b;
        EXPECT_EQ(v.bearing, c.bearing) << c.a << "," << c.b;
    }
}

TEST(GeometryHelpers, VectorLookupNearEqualsVectorLookup) {
    // Every offset of two template minutiae and a margin beyond.
    for (int32_t a = 0; a < 1100; ++a) {
        for (int32_t b = 0; b < 1100; ++b) {
            const VectorPolar want = vectorLookup(a, b);
            const VectorPolar got = vectorLookupNear(a, b);
            ASSERT_EQ(got.distance, want.distance) << a << "," << b;
            ASSERT_EQ(got.bearing, want.bearing) << a << "," << b;
        }
    }
}

TEST(GeometryHelpers, PolarInFrame) {
    struct Case {
        int32_t dx, dy, n, bearing, distance;
    };
    const Case cases[] = {
        {-5, 0, 0, 64, 5}, {0, -7, 0, 96, 7},  {3, 0, 0, 0, 3},      {3, -1, 0, 122, 3},
        {-3, 4, 0, 46, 5}, {10, 10, 16, 0, 14}, {0, 0, 20, 124, 0},   {0, 0, 16, 0, 0},
        {3, 4, 127, 19, 5}, {-3, -4, 0, 82, 5}, {0, 300, 0, 32, 300},
    };
    for (const auto& c : cases) {
        const VectorPolar v = polarInFrame(c.dx, c.dy, c.n);
        EXPECT_EQ(v.bearing, c.bearing) << c.dx << "," << c.dy << "," << c.n;
        EXPECT_EQ(v.distance, c.distance) << c.dx << "," << c.dy << "," << c.n;
    }
}

TEST(GeometryHelpers, WrapHalfTurn) {
    const std::pair<int32_t, int32_t> cases[] = {{100, -28}, {-64, -64}, {-65, 63}, {64, 64},
                                                 {65, -63},  {0, 0},     {127, -1}, {-127, 1}};
    for (const auto& [d, want] : cases) {
        EXPECT_EQ(wrapHalfTurn(d), want) << d;
    }
}

TEST(GeometryHelpers, PairSimilarityAndAngleTolerance) {
    EXPECT_EQ(pairSimilarity(0, 0, 0), 30);
    EXPECT_EQ(pairSimilarity(13, 0, 29), 12);
    EXPECT_EQ(pairSimilarity(14, 0, 0), 0);
    EXPECT_EQ(pairSimilarity(0, 14, 0), 0);
    EXPECT_EQ(pairSimilarity(0, 0, 30), 0);
    EXPECT_EQ(pairSimilarity(-1, 0, 0), 0);
    // A sideways offset of 7 at distance 7 subtends an eighth of a turn.
    EXPECT_EQ(angleTolerance(7, 7), 16);
    EXPECT_EQ(angleTolerance(100, 25), arcTangentTable(100, 25));
    EXPECT_EQ(angleTolerance(720, 30), arcTangentTable(144, 6));
}

}  // namespace
}  // namespace brellin
