// The relation of every two minutiae of one template: the offset between
// them in the frame of the first, worked out once per template and looked up
// by the seed, support and propagation stages.
#pragma once

#include "match/match_records.h"

namespace brellin {

// Fills side.polar for all a, b below the count: exactly
// polarInFrame(x of a - x of b, y of a - y of b, direction of a).
void buildRelations(MatchSide& side);

}  // namespace brellin
