// Seed pair and candidate ranking: geometric support between candidates,
// the best supported seed, pruning against it, ranking and one partner per
// minutia of the other template.
#pragma once

#include <cstdint>

#include "match/match_records.h"

namespace brellin {

// Two minutiae a, b of one template seen from a: bearing and distance of
// (x of a - x of b, y of a - y of b) in a's frame, and the rotation
// wrapHalfTurn(direction of a - direction of b). Looked up in the side's
// relations (buildRelations).
struct Relation {
    int32_t bearing = 0;
    int32_t distance = 0;
    int32_t rotation = 0;
};
inline Relation relationOf(const MatchSide& side, int32_t a, int32_t b) {
    const VectorPolar v = side.polarOf(a, b);
    const int32_t rotation = wrapHalfTurn(side.nodes[static_cast<std::size_t>(a)].direction -
                                          side.nodes[static_cast<std::size_t>(b)].direction);
    return Relation{v.bearing, v.distance, rotation};
}
// Fills supportCount and altScore of every candidate; the seed is the
// first candidate with the largest support (position 255 when none).
SeedPair findSeedPair(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                      PairLists& pairs);

void swapScores(PairLists& pairs, int32_t probeCount);

void pruneAgainstSeed(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                      const SeedPair& seed, int32_t rotationTolerance, PairLists& pairs);

void rankCandidates(PairLists& pairs, int32_t probeCount, int32_t minimum);

void resolveSharedPartners(PairLists& pairs, int32_t probeCount);

}  // namespace brellin
