// Local structures: for every minutia, its nearest other minutia in each of
// eight 16-unit sectors around its own direction.
#pragma once

#include "match/match_records.h"

namespace brellin {

// Fills the neighbour slots of the header's minutiae (slots start empty).
// Pairs whose x differ by more than 220 are not examined.
void buildNeighbourhoods(const DecodedHeader& header, MatchNodes& nodes, const XIndex& index);

// The nearBox bits of a decoded side (see MatchSide).
void markNearBoxes(MatchSide& side);

// buildNeighbourhoods and buildRelations of one side in one pass over its
// pairs of minutiae: the same slots and relations. slots (optional, zeroed
// counts and sizes) receives what collectSlots would collect from them.
void buildNeighbourhoodsAndRelations(MatchSide& side, const XIndex& index, SlotLists* slots = nullptr);

}  // namespace brellin
