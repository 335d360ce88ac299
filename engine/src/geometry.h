// Integer geometry shared by minutiae detection, template building and the
// matcher: distance and arctangent tables, tolerance and weight tables, the
// fixed matcher settings and the angle helpers. Angles are in 128ths of a
// turn, 0 along +x, growing towards +y.
#pragma once

#include <array>
#include <cstdint>

namespace brellin {

inline constexpr int32_t kVectorTableSize = 150;
inline constexpr int32_t kToleranceTableSize = 725;

// sqrt(a*a + b*b) rounded half up, for 0 <= a, b < 150.
uint8_t distanceTable(int32_t a, int32_t b);
// floor(atan2(b, a) * 64 / pi) for 0 <= a, b < 150; [0][0] = 16.
uint8_t arcTangentTable(int32_t a, int32_t b);
// Raw 150 x 150 tables (row a, column b).
const std::array<uint8_t, kVectorTableSize * kVectorTableSize>& distanceTableData();
const std::array<uint8_t, kVectorTableSize * kVectorTableSize>& arcTangentTableData();

extern const std::array<int32_t, 14> kAngleWeights;
extern const std::array<int32_t, 30> kDistanceWeights;

struct MatcherSettings {
    int32_t neighbourSlots = 8;
    int32_t minCandidateScore = 10;
    int32_t minMatchedNeighbours = 2;
    int32_t agreementAngle = 8;
    int32_t agreementDistance = 16;
    int32_t neighbourDirectionTolerance = 8;
    int32_t nearNeighbourDirectionTolerance = 9;
    int32_t nearNeighbourDistance = 25;
    int32_t seedRotationTolerance = 10;
    int32_t maxOffset = 150;
    int32_t minSupport = 20;
};

// Process-wide, filled once (thread-safe) by initMatcher.
struct MatcherTables {
    MatcherSettings settings;
    std::array<int32_t, kToleranceTableSize> tolerance{};
};

// Fills the settings and the tolerance table once; 0 on success, 1 when the
// arctangent table fails its diagonal check.
int32_t initMatcher();
// The settings and tables; initMatcher must have succeeded.
const MatcherTables& matcherTables();

// max(7, (35000 + 3500 d) / 10000) for any d >= 0 (table beyond 724 excluded).
int32_t toleranceFor(int32_t d);

int32_t wrapHalfTurn(int32_t d);

struct VectorPolar {
    int32_t distance;
    int32_t bearing;
};
VectorPolar vectorLookup(int32_t a, int32_t b);
// Bearing 0..127 of (dx, dy) measured from direction n, and its length.
VectorPolar polarInFrame(int32_t dx, int32_t dy, int32_t n);
int32_t angleTolerance(int32_t d, int32_t t);
// Points 3..30, or 0 when a difference is out of range.
int32_t pairSimilarity(int32_t dDir, int32_t dBearing, int32_t dDist);

}  // namespace brellin
