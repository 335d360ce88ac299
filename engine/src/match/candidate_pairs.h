// Candidate pair search: for every probe minutia, up to four minutiae of the
// other template whose local structures agree best.
#pragma once

#include <cstdint>

#include "match/match_records.h"

namespace brellin {

// Tolerances of one probe neighbour slot; they depend on its distance only.
struct SlotTolerances {
    int32_t direction = 0;
    int32_t bearing = 0;
    int32_t distance = 0;
};
using NeighbourhoodTolerances = std::array<SlotTolerances, kNeighbourSlotCount>;

NeighbourhoodTolerances slotTolerances(const MatcherTables& tables, const MatchNode& probeNode);

// Compares the neighbour slots of probe minutia i with those of other
// minutia l (slot k against k - 1, k, k + 1) into a zeroed table. Returns
// the number of rows whose first entry is filled. Rows whose bit in rowMask
// is clear are left empty: for callers that know no match can fall there.
int32_t compareNeighbourhoods(int32_t i, int32_t l, const MatchSide& probe, const MatchSide& other,
                              const NeighbourhoodTolerances& tolerances, NeighbourMatchTable& table,
                              uint32_t rowMask = 0xFF);

struct SettledMatches {
    int32_t matched = 0;  // 0 = rejected
    int32_t sum = 0;
};

// Resolves rows that name the same other neighbour and checks that the
// remaining matches agree; changes the table. Rows whose bit in rowMask is
// clear must be empty (they are not looked at).
SettledMatches settleNeighbourMatches(NeighbourMatchTable& table, int32_t minimumSum, uint32_t rowMask = 0xFF);

// Adds other minutia l with its neighbour matches (the first of each row)
// when the list has room or l beats its weakest. Rows whose bit in rowMask
// is clear must be empty.
void insertCandidate(PairList& list, int32_t l, int32_t sum, const NeighbourMatchTable& table,
                     uint32_t rowMask = 0xFF);

// Sorts the neighbour slots of a prepared side by distance (side.slots);
// needed on the other template before findCandidatePairs. The same as
// collectSlots, then indexSlotLists.
void indexSlotsByDistance(MatchSide& side);

// The slot lists of a side from its nodes' slots.
void collectSlots(const MatchSide& side, SlotLists& lists);

// Sorts collected slot lists into side.slots, working in staging.
void indexSlotLists(MatchSide& side, const SlotLists& lists, SlotIndexStaging& staging);

// Fills the (zeroed) pair lists of all probe minutiae. The other side's
// slots must have been indexed (indexSlotsByDistance).
void findCandidatePairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                        const XIndex& otherIndex, PairLists& pairs);

}  // namespace brellin
