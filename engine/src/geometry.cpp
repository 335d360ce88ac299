#include "geometry.h"

#include <algorithm>

namespace brellin {
namespace {

constexpr int32_t kN = kVectorTableSize;

// Rounded-half-up square root of a*a + b*b in integers: r is the entry when
// (2r - 1)^2 <= 4 (a*a + b*b) < (2r + 1)^2 (no ties: the left sides are odd).
constexpr VectorTable makeDistanceTable() {
    VectorTable t{};
    for (int32_t a = 0; a < kN; ++a) {
        int64_t r = a;  // grows with b along a row
        for (int32_t b = 0; b < kN; ++b) {
            const int64_t four = 4 * static_cast<int64_t>(a * a + b * b);
            while ((2 * r + 1) * (2 * r + 1) <= four) {
                ++r;
            }
            t[static_cast<std::size_t>(a * kN + b)] = static_cast<uint8_t>(r);
        }
    }
    return t;
}

// Sine and cosine by their series, accurate to a few units in the last
// place over 0..pi/2 (enough: no table boundary lies that close to a vector
// of the table except the exact ones handled in integers below).
constexpr double kPi = 3.14159265358979323846;

constexpr double seriesSin(double x) {
    double term = x;
    double sum = x;
    for (int k = 1; k < 20; ++k) {
        term *= -x * x / static_cast<double>((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

constexpr double seriesCos(double x) {
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 20; ++k) {
        term *= -x * x / static_cast<double>((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

// floor(atan2(b, a) * 64 / pi): the number of boundaries k * pi / 64,
// k = 1..32, that the vector's angle reaches. The angle meets a boundary
// exactly only on the axes and the diagonal; those are decided in integers,
// every other comparison is a clear cross-product sign.
constexpr VectorTable makeArcTangentTable() {
    std::array<double, 33> sinK{};
    std::array<double, 33> cosK{};
    for (int k = 0; k <= 32; ++k) {
        sinK[static_cast<std::size_t>(k)] = seriesSin(kPi * k / 64.0);
        cosK[static_cast<std::size_t>(k)] = seriesCos(kPi * k / 64.0);
    }
    VectorTable t{};
    for (int32_t a = 0; a < kN; ++a) {
        int32_t rowAngle = 0;  // grows with b along a row
        for (int32_t b = 0; b < kN; ++b) {
            int32_t e = 0;
            if (a == b) {
                e = 16;  // the diagonal, and [0][0] by definition
            } else if (b == 0) {
                e = 0;
            } else if (a == 0) {
                e = 32;
            } else {
                // angle >= k * pi / 64  <=>  b cos(k pi / 64) - a sin(k pi / 64) >= 0
                e = rowAngle;
                while (e < 31 && b * cosK[static_cast<std::size_t>(e + 1)] -
                                         a * sinK[static_cast<std::size_t>(e + 1)] >=
                                     0.0) {
                    ++e;
                }
                rowAngle = e;
            }
            t[static_cast<std::size_t>(a * kN + b)] = static_cast<uint8_t>(e);
        }
    }
    return t;
}

constexpr std::array<int32_t, 30> makeDistanceWeights() {
    std::array<int32_t, 30> w{};
    for (int32_t k = 0; k < 30; ++k) {
        w[static_cast<std::size_t>(k)] = 10 - k / 3;
    }
    return w;
}

}  // namespace

constexpr VectorTable kDistanceTable = makeDistanceTable();
constexpr VectorTable kArcTangentTable = makeArcTangentTable();

constexpr std::array<int32_t, 14> kAngleWeights = {10, 9, 7, 5, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1};
constexpr std::array<int32_t, 30> kDistanceWeights = makeDistanceWeights();

const VectorTable& distanceTableData() {
    return kDistanceTable;
}

const VectorTable& arcTangentTableData() {
    return kArcTangentTable;
}

namespace {

// The matcher's settings and its tolerance tables, fixed at compile time.
constexpr MatcherTables makeMatcherTables() {
    MatcherTables tables{};
    MatcherSettings& s = tables.settings;
    s.neighbourSlots = 8;
    s.minCandidateScore = 10;
    s.minMatchedNeighbours = 2;
    s.agreementAngle = 8;
    s.agreementDistance = 16;
    s.neighbourDirectionTolerance = 8;
    s.nearNeighbourDirectionTolerance = 9;
    s.nearNeighbourDistance = 25;
    s.seedRotationTolerance = 10;
    s.maxOffset = 150;
    s.minSupport = 20;
    for (int32_t d = 0; d < kToleranceTableSize; ++d) {
        const int32_t v = (35000 + 3500 * d) / 10000;
        const int32_t tolerance = v < 7 ? 7 : v;
        tables.tolerance[static_cast<std::size_t>(d)] = tolerance;
        tables.seedBearingTolerance[static_cast<std::size_t>(d)] =
            angleTolerance(d, std::min(tolerance, 30));
    }
    return tables;
}

constexpr bool diagonalIsHalfQuadrant() {
    for (int32_t i = 0; i < kVectorTableSize; ++i) {
        if (arcTangentTable(i, i) != 16) {
            return false;
        }
    }
    return true;
}

static_assert(diagonalIsHalfQuadrant(), "the arctangent table's diagonal must be 16");

constexpr MatcherTables kMatcherTables = makeMatcherTables();

}  // namespace

int32_t initMatcher() {
    return 0;
}

const MatcherTables& matcherTables() {
    return kMatcherTables;
}

int32_t toleranceFor(int32_t d) {
    return toleranceFor(matcherTables(), d);
}

}  // namespace brellin
