// The driver's own steps against plain versions of their rules, on random
// rasters of odd and even sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "extract/driver.h"

namespace brellin {
namespace {

// Share of counted pixels whose 3 x 3 ridge sum lies in 9..1791, pixel by
// pixel as the rule reads.
int32_t qualityByDefinition(int32_t w, int32_t h, const std::vector<uint8_t>& ridge,
                            const std::vector<uint8_t>& directions) {
    int64_t counted = 0;
    int64_t onBorder = 0;
    for (int32_t y = 1; y <= h - 2; ++y) {
        for (int32_t x = 1; x <= w - 2; ++x) {
            if (directions[static_cast<size_t>(y / 2) * (w / 2) + x / 2] >= 120) {
                continue;
            }
            ++counted;
            int32_t sum = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    sum += ridge[static_cast<size_t>(y + dy) * w + x + dx];
                }
            }
            onBorder += sum >= 9 && sum <= 1791 ? 1 : 0;
        }
    }
    return counted == 0 ? 0 : static_cast<int32_t>(255 * onBorder / counted);
}

TEST(QualityFigureRegression, MatchesDefinitionOnRandomRasters) {
    std::mt19937 random(7);
    const int32_t sizes[][2] = {{3, 3}, {4, 5}, {17, 9}, {30, 31}, {64, 48}, {101, 77}};
    for (const auto& size : sizes) {
        const int32_t w = size[0];
        const int32_t h = size[1];
        for (int32_t round = 0; round < 4; ++round) {
            std::vector<uint8_t> ridge(static_cast<size_t>(w) * h);
            std::vector<uint8_t> directions(static_cast<size_t>(w / 2) * (h / 2));
            for (uint8_t& p : ridge) {
                // Mostly the two ridge map values, some grey for the limits.
                const uint32_t r = random() % 8;
                p = r < 3 ? 0 : r < 6 ? 255 : static_cast<uint8_t>(random() % 4);
            }
            for (uint8_t& d : directions) {
                d = static_cast<uint8_t>(random() % 160);
            }
            EXPECT_EQ(qualityFigure(w, h, ridge, directions), qualityByDefinition(w, h, ridge, directions))
                << w << "x" << h << " round " << round;
        }
    }
}

}  // namespace
}  // namespace brellin
