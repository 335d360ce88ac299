// FVC figures on hand-made score lists whose rates are worked out by hand.
#include <gtest/gtest.h>

#include <numeric>

#include "eval/metrics.h"

using namespace fcc::eval;

namespace {

struct MetricsCase {
    const char* name;
    std::vector<int32_t> genuine;
    std::vector<int32_t> impostor;
    double eer, eerLow, eerHigh, fmr100, fmr1000, zeroFmr;
};

std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> v(static_cast<std::size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(FvcFigures, HandMadeLists) {
    const double third = 1.0 / 3.0;
    const MetricsCase cases[] = {
        // Every genuine score above every impostor score.
        {"separated", {10, 20, 30, 40}, {1, 2, 3, 4}, 0, 0, 0, 0, 0, 0},
        // Every genuine score below every impostor score.
        {"inverted", {1, 2}, {3, 4}, 1, 1, 1, 1, 1, 1},
        // Threshold 3: FMR = FNMR = 1/4; FMR reaches 0 at 4 where FNMR is 1/2.
        {"overlap", {3, 4, 5, 6}, {1, 2, 3, 4}, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5},
        // No threshold with equal rates: t1 = 2 (FNMR 1/3, FMR 1/2), t2 = 3
        // (FNMR 2/3, FMR 0); t2 has the smaller sum, EER in [0, 2/3].
        {"interval", {2, 3, 4}, {1, 3}, third, 0, 2 * third, 2 * third, 2 * third, 2 * third},
        // 200 impostors 1..200, 100 genuine 150..249: rates equal at 166
        // (34/200 = 17/100); FMR <= 1 % from 198 on (FNMR 49 %), FMR <= 0.1 %
        // only with no impostor accepted, from 200 on (51 %).
        {"fmr100", range(150, 249), range(1, 200), 0.17, 0.17, 0.17, 0.49, 0.51, 0.51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FvcFigures f = fvcFigures(c.genuine, c.impostor);
        EXPECT_NEAR(f.eer, c.eer, 1e-12);
        EXPECT_NEAR(f.eerLow, c.eerLow, 1e-12);
        EXPECT_NEAR(f.eerHigh, c.eerHigh, 1e-12);
        EXPECT_NEAR(f.fmr100, c.fmr100, 1e-12);
        EXPECT_NEAR(f.fmr1000, c.fmr1000, 1e-12);
        EXPECT_NEAR(f.zeroFmr, c.zeroFmr, 1e-12);
    }
}

TEST(FvcFigures, RatesAtTheCardCheckThreshold) {
    // A score is accepted only above the threshold: 1600 is refused, 1601 accepted.
    const std::vector<int32_t> genuine{1600, 1601, 5000, 0};
    const std::vector<int32_t> impostor{1601, 0, 1600, 12};
    const ErrorRates r = ratesAbove(genuine, impostor, 1600);
    EXPECT_DOUBLE_EQ(r.fnmr, 0.5);
    EXPECT_DOUBLE_EQ(r.fmr, 0.25);
}

TEST(FvcFigures, DetCurveRunsFromAcceptAllToRefuseAll) {
    const std::vector<int32_t> genuine{5, 9, 9, 12};
    const std::vector<int32_t> impostor{1, 5, 7};
    const auto points = detCurve(genuine, impostor);
    ASSERT_FALSE(points.empty());
    EXPECT_DOUBLE_EQ(points.front().fmr, 1.0);
    EXPECT_DOUBLE_EQ(points.front().fnmr, 0.0);
    EXPECT_DOUBLE_EQ(points.back().fmr, 0.0);
    EXPECT_DOUBLE_EQ(points.back().fnmr, 1.0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_LE(points[i].fmr, points[i - 1].fmr);
        EXPECT_GE(points[i].fnmr, points[i - 1].fnmr);
    }
}

TEST(FvcFigures, EmptyListsGiveZeroFigures) {
    const FvcFigures f = fvcFigures({}, {});
    EXPECT_EQ(f.eer, 0.0);
    EXPECT_EQ(f.zeroFmr, 0.0);
}

}  // namespace
