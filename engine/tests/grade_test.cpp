#include "grade.h"

#include <gtest/gtest.h>

#include <climits>

namespace brellin {
namespace {

TEST(ScoreGrade, BandBoundaries) {
    // Each band's lowest and highest raw score.
    const int32_t bands[][3] = {
        {INT32_MIN, 872, 0}, {873, 1073, 10},  {1074, 1274, 20}, {1275, 1552, 30},
        {1553, 1740, 40},    {1741, 2174, 50}, {2175, 2390, 60}, {2391, 2634, 70},
        {2635, 3702, 80},    {3703, 4080, 90}, {4081, INT32_MAX, 100},
    };
    for (const auto& band : bands) {
        EXPECT_EQ(scoreGrade(band[0]), band[2]) << band[0];
        EXPECT_EQ(scoreGrade(band[1]), band[2]) << band[1];
    }
    EXPECT_EQ(scoreGrade(-1), 0);
    EXPECT_EQ(scoreGrade(0), 0);
    EXPECT_EQ(scoreGrade(9999), 100);
}

}  // namespace
}  // namespace brellin
