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

using VectorTable = std::array<uint8_t, kVectorTableSize * kVectorTableSize>;

// Constant data, built at compile time from their rules (row a, column b):
// distance = sqrt(a*a + b*b) rounded half up; arctangent = floor(atan2(b, a)
// * 64 / pi), with [0][0] = 16.
extern const VectorTable kDistanceTable;
extern const VectorTable kArcTangentTable;

// Table lookups for 0 <= a, b < 150.
constexpr uint8_t distanceTable(int32_t a, int32_t b) {
    return kDistanceTable[static_cast<std::size_t>(a * kVectorTableSize + b)];
}
constexpr uint8_t arcTangentTable(int32_t a, int32_t b) {
    return kArcTangentTable[static_cast<std::size_t>(a * kVectorTableSize + b)];
}
// Raw 150 x 150 tables (row a, column b).
const VectorTable& distanceTableData();
const VectorTable& arcTangentTableData();

// Similarity points of an angular difference 0..13 and of a distance
// difference 0..29.
extern const std::array<int32_t, 14> kAngleWeights;
extern const std::array<int32_t, 30> kDistanceWeights;

struct MatcherSettings {
    int32_t neighbourSlots = 0;
    int32_t minCandidateScore = 0;
    int32_t minMatchedNeighbours = 0;
    int32_t agreementAngle = 0;
    int32_t agreementDistance = 0;
    int32_t neighbourDirectionTolerance = 0;
    int32_t nearNeighbourDirectionTolerance = 0;
    int32_t nearNeighbourDistance = 0;
    int32_t seedRotationTolerance = 0;
    int32_t maxOffset = 0;
    int32_t minSupport = 0;
};

// Constant data, built at compile time (nothing to fill or lock at run time).
struct MatcherTables {
    MatcherSettings settings;
    std::array<int32_t, kToleranceTableSize> tolerance{};
    // angleTolerance(d, min(tolerance[d], 30)): the bearing tolerance of the
    // seed search and its pruning.
    std::array<int32_t, kToleranceTableSize> seedBearingTolerance{};
};

// The matcher's readiness check, kept for its callers: always 0 now that the
// tables are constant (the arctangent table's diagonal is checked when the
// library is compiled).
int32_t initMatcher();
// The settings and tables.
const MatcherTables& matcherTables();

// The tolerance rule max(7, (35000 + 3500 d) / 10000): the table for
// 0 <= d < 725, the formula beyond it (never an index past the table).
inline int32_t toleranceFor(const MatcherTables& tables, int64_t d) {
    if (d >= 0 && d < kToleranceTableSize) {
        return tables.tolerance[static_cast<std::size_t>(d)];
    }
    const int64_t v = (35000 + 3500 * d) / 10000;
    return v < 7 ? 7 : static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
}
// Same, through the matcher's tables.
int32_t toleranceFor(int32_t d);

// Brings a difference of two directions into -64..64 with one step.
inline int32_t wrapHalfTurn(int32_t d) {
    if (d < -64) {
        return d + 128;
    }
    if (d > 64) {
        return d - 128;
    }
    return d;
}

struct VectorPolar {
    int32_t distance;
    int32_t bearing;
};

// Length and first-quadrant bearing (0..32) of the vector (a, b), a, b >= 0;
// vectors beyond the tables are scaled down by a whole factor first.
constexpr VectorPolar vectorLookup(int32_t a, int32_t b) {
    // Unsigned so that a caller's negative value cannot index before the table.
    auto ua = static_cast<uint32_t>(a);
    auto ub = static_cast<uint32_t>(b);
    constexpr uint32_t n = kVectorTableSize;
    if (ua < n && ub < n) {
        const std::size_t at = ua * n + ub;
        return {kDistanceTable[at], kArcTangentTable[at]};
    }
    const uint32_t sa = ua / n + 1;
    const uint32_t sb = ub / n + 1;
    const uint32_t s = sa > sb ? sa : sb;
    const std::size_t at = static_cast<std::size_t>(ua / s) * n + ub / s;
    return {static_cast<int32_t>(s * kDistanceTable[at]), kArcTangentTable[at]};
}

// vectorLookup for 0 <= a, b < 1024 (the offsets of two template minutiae),
// the division by the scale done as an exact multiplication; other vectors
// go through vectorLookup.
inline VectorPolar vectorLookupNear(int32_t a, int32_t b) {
    auto ua = static_cast<uint32_t>(a);
    auto ub = static_cast<uint32_t>(b);
    constexpr uint32_t n = kVectorTableSize;
    if (ua < n && ub < n) {
        const std::size_t at = ua * n + ub;
        return {kDistanceTable[at], kArcTangentTable[at]};
    }
    if (ua >= 1024 || ub >= 1024) {
        return vectorLookup(a, b);
    }
    // floor(u / s) = (u * ceil(2^21 / s)) >> 21 for u < 1024, s <= 7.
    static constexpr std::array<uint32_t, 8> kReciprocal = {0,          2097152,    1048576,    699051,
                                                            524288,     419431,     349526,     299594};
    const uint32_t sa = ua / n + 1;
    const uint32_t sb = ub / n + 1;
    const uint32_t s = sa > sb ? sa : sb;
    const uint32_t r = kReciprocal[s];
    const std::size_t at = static_cast<std::size_t>((ua * r) >> 21) * n + ((ub * r) >> 21);
    return {static_cast<int32_t>(s * kDistanceTable[at]), kArcTangentTable[at]};
}

// Bearing 0..127 of (dx, dy) measured from direction n (0..127), and its
// length. For dx = dy = 0 the bearing is that of table entry [0][0].
inline VectorPolar polarInFrame(int32_t dx, int32_t dy, int32_t n) {
    VectorPolar v = vectorLookup(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    int32_t e = v.bearing;
    if (dx < 0) {
        e = 64 - e;
    }
    if (dy < 0) {
        e = 128 - e;
    }
    int32_t bearing = e > n ? e - n : e - n + 128;
    while (bearing >= 128) {
        bearing -= 128;
    }
    v.bearing = bearing;
    return v;
}

// Bearing tolerance for a distance tolerance t at distance d: the angle a
// sideways offset t subtends at distance d.
constexpr int32_t angleTolerance(int32_t d, int32_t t) {
    return vectorLookup(d, t).bearing;
}

// Points 3..30 for absolute differences of direction, bearing and distance,
// or 0 when one of them is out of range (the comparison does not count).
inline int32_t pairSimilarity(int32_t dDir, int32_t dBearing, int32_t dDist) {
    if (static_cast<uint32_t>(dDir) < 14 && static_cast<uint32_t>(dBearing) < 14 &&
        static_cast<uint32_t>(dDist) < 30) {
        return kAngleWeights[static_cast<std::size_t>(dDir)] +
               kAngleWeights[static_cast<std::size_t>(dBearing)] +
               kDistanceWeights[static_cast<std::size_t>(dDist)];
    }
    return 0;
}

}  // namespace brellin
