#include "extract/direction_tables.h"

#include "extract/table_trigonometry.h"

#include <numbers>

namespace brellin {

namespace {


// Truncation towards zero of a double well inside the int32 range.
constexpr int32_t truncated(double value) { return static_cast<int32_t>(value); }

constexpr SinCosTable buildSinCosTable() {
    constexpr double kPi = 3.14159;
    SinCosTable table{};
    for (int32_t d = 0; d < 120; ++d) {
        const double angle = (3.0 * d) * kPi / 180.0;
        table[d] = static_cast<int16_t>(truncated(10000.0 * tableSine(angle)));
        table[120 + d] = static_cast<int16_t>(truncated(10000.0 * tableCosine(angle)));
    }
    return table;
}

// Entry [y][x] counts the steps k = 1 .. 60 of 1.5 degrees with atan2(y, x)
// >= 1.5 k degrees. Step 60 (90 degrees) holds only for x = 0 and step 30
// (45 degrees) from the diagonal on; every other step has an irrational
// tangent, which no ratio y / x of numbers below 128 comes near, so one
// comparison of y cos and x sin decides it.
constexpr HalfAngleTable buildHalfAngleTable() {
    constexpr int32_t kSteps = 60;
    std::array<long double, kSteps> sine{};
    std::array<long double, kSteps> cosine{};
    for (int32_t k = 1; k < kSteps; ++k) {
        const double angle = 1.5 * k * std::numbers::pi / 180.0;
        sine[k] = tableSine(angle);
        cosine[k] = tableCosine(angle);
    }
    auto reaches = [&](int32_t y, int32_t x, int32_t k) {
        if (k == kSteps) {
            return x == 0;
        }
        if (k == kSteps / 2) {
            return y >= x;
        }
        return static_cast<long double>(y) * cosine[k] >= static_cast<long double>(x) * sine[k];
    };
    HalfAngleTable table{};
    for (int32_t y = 1; y < kHalfAngleSide; ++y) {
        // The angle falls as x grows: walk the step down along the row.
        int32_t k = kSteps;
        for (int32_t x = 0; x < kHalfAngleSide; ++x) {
            while (k > 0 && !reaches(y, x, k)) {
                --k;
            }
            table[y * kHalfAngleSide + x] = static_cast<uint8_t>(k);
        }
    }
    return table;
}

constexpr SinCosTable kSinCosTable = buildSinCosTable();
constexpr HalfAngleTable kHalfAngleTable = buildHalfAngleTable();

}  // namespace

const SinCosTable& sinCosTable() { return kSinCosTable; }

const HalfAngleTable& halfAngleTable() { return kHalfAngleTable; }

const DirectionKernelTable& directionKernelTable() { return kDirectionKernels; }

}  // namespace brellin
