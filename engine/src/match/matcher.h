// The minutia matcher: compares two templates both ways and returns the
// larger raw score (0..9999).
#pragma once

#include <cstdint>
#include <span>

#include "match/match_records.h"

namespace brellin {

struct MatchResult {
    int32_t status = 0;     // 0 on success, else a matcher status (match_records.h)
    int32_t score = 0;      // raw score 0..9999
    int32_t pairCount = 0;  // matched minutia pairs
};

// Working records of one comparison. Large (about 350 kilobytes):
// keep one per thread or allocate it; matchTemplates allocates its own.
// Each template is decoded into a side with its own position index; the
// pair lists belong to the comparison running at the time.
struct MatchWorkspace {
    std::array<MatchSide, 2> sides;
    std::array<XIndex, 2> xIndex;
    PairLists pairs;
    // Scratch of a template's preparation (its slots sorted by distance).
    SlotLists slotLists;
    SlotIndexStaging slotStaging;
};

// One way: the probe's minutiae are paired with those of the other
// template. Score and pair count are 0 unless the status is 0.
MatchResult matchOneWay(MatchWorkspace& work, std::span<const uint8_t> probe,
                        std::span<const uint8_t> other);
MatchResult matchOneWay(std::span<const uint8_t> probe, std::span<const uint8_t> other);

// Both ways: score = the larger of the two one-way scores (first if strictly
// larger); status and pair count of the second (second as probe).
// Templates are outside input: any bytes of any length give a status, never
// a read outside the spans. Re-entrant: may run on several threads at once.
MatchResult matchTemplates(std::span<const uint8_t> first, std::span<const uint8_t> second);
MatchResult matchTemplates(MatchWorkspace& work, std::span<const uint8_t> first,
                           std::span<const uint8_t> second);

}  // namespace brellin
