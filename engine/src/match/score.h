// The raw score of a one-way comparison from its kept pairs.
#pragma once

#include <cstdint>

#include "match/match_records.h"

namespace brellin {

// The largest raw score: no comparison scores above it.
inline constexpr int32_t kMaxRawScore = 9999;

// Curve of the support figure t (0..15000).
int32_t scoreCurve(int32_t t);
// Damping by the number of pairs n (acts for n up to 24).
int32_t pairCountFactor(int32_t n, int32_t g);

struct ScoreResult {
    int32_t score = 0;
    int32_t pairCount = 0;
};

// From the number n of paired probe minutiae and the sum s of their
// percentScores, for a probe of probeCount minutiae.
ScoreResult scoreFromSums(int32_t probeCount, int32_t n, int32_t s);

ScoreResult computeScore(const PairLists& pairs, int32_t probeCount);

}  // namespace brellin
