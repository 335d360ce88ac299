// Pair propagation: grows the matching from confirmed pairs through the
// neighbour matches of the candidate search.
#pragma once

#include <cstdint>

#include "match/match_records.h"

namespace brellin {

inline constexpr uint8_t kPropagationNeverTried = 0;
inline constexpr uint8_t kPropagationTriedOnce = 4;  // also: paired by propagation
inline constexpr uint8_t kPropagationGivenUp = 5;

// Whether probe minutia i may propose partner b with value v: unpairs
// propagated pairs to b whose score is at most v; refuses when b belongs to
// a pair made before propagation or to one with a larger score.
bool claimPartner(PairLists& pairs, int32_t probeCount, int32_t i, int32_t b, int32_t v);

// Support sum of the proposed pair (a, b) among a's nearest paired
// neighbours (0 = rejected); when not 0, fills supportCount, altScore and
// percentScore of a's first candidate.
int32_t scorePropagatedPair(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                            PairLists& pairs, int32_t a, int32_t b);

// At most five passes; a pass that adds nothing ends it.
void propagatePairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                    PairLists& pairs);

}  // namespace brellin
