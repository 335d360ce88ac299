// The last two pair filters: score and shared partners, then isolation.
#pragma once

#include <cstdint>

#include "match/match_records.h"

namespace brellin {

// Unpairs first candidates whose score is below minimum and, of two probe
// minutiae with the same partner, the weaker one (at most 10 passes).
void filterPairs(PairLists& pairs, int32_t probeCount, int32_t minimum);

// Unpairs minutiae with fewer than three paired minutiae within three
// neighbour links; returns the number still paired.
int32_t dropIsolatedPairs(const MatchSide& probe, PairLists& pairs);

}  // namespace brellin
