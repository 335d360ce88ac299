// The position index over x that limits the neighbour and candidate
// searches to a horizontal window. It relies on the template order, largest
// x first.
#pragma once

#include <cstdint>

#include "match/match_records.h"

namespace brellin {

// Entry p: the highest minutia index whose clamped position is at least p
// (0 where none is). header.centreX must be 1..512 (decodeTemplate).
void buildXIndex(const DecodedHeader& header, const MatchNodes& nodes, XIndex& index);

// The last minutia index with x >= v.
int32_t lastIndexAtLeast(const XIndex& index, int32_t v);

// The first index of a window whose right edge is v.
int32_t firstIndexFrom(const XIndex& index, int32_t v);

}  // namespace brellin
