// Decoding a template buffer into the matcher's MatchNode array.
#pragma once

#include <cstdint>
#include <span>

#include "match/match_records.h"

namespace brellin {

// Sets every node to the all-bytes-255 state: empty neighbour slots.
void clearNodes(MatchNodes& nodes);
// The same for the first count nodes only (the rest are never read).
void clearNodes(MatchNodes& nodes, int32_t count);

// Decodes header and entries. Status: 0; 11 (fewer than 8 minutiae); 108
// (more than 140); 2 (minutiaLimit 62, the 256-byte form); 110 (the buffer
// ends before its header or before the entries its count claims); 111
// (centreX 0 or above 512, beyond the position index). The buffer is never
// read past its end.
int32_t decodeTemplate(std::span<const uint8_t> record, DecodedHeader& header, MatchNodes& nodes);

}  // namespace brellin
