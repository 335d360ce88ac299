// Neighbour support of the kept pairs and the pairwise consistency check.
#pragma once

#include <array>
#include <cstdint>

#include "match/match_records.h"

namespace brellin {

// One of the up to four nearest paired probe minutiae of a pair.
struct SupportNeighbour {
    int32_t k = 0;
    int32_t partner = 0;
    int32_t distance = 0;
};

struct SupportNeighbours {
    std::array<SupportNeighbour, 4> entries{};
    int32_t size = 0;
};

// The paired probe minutiae whose first candidate has a score of at least
// 10, in index order, with their partners.
struct SupportingPairs {
    std::array<uint8_t, kMaxMatchMinutiae> k{};
    std::array<uint8_t, kMaxMatchMinutiae> partner{};
    int32_t size = 0;
    // The same as a set of k (bit k of word k / 64) and each one's partner.
    std::array<uint64_t, 3> set{};
    std::array<uint8_t, kMaxMatchMinutiae> partnerOf{};
};
SupportingPairs gatherSupportingPairs(const PairLists& pairs, int32_t probeCount);

// The nearest of those to probe minutia i (other than i, partner other than
// excludedPartner, offsets and distance below 150), at most four, the
// nearest moved to entry 0.
SupportNeighbours nearestPairedNeighbours(const MatchSide& probe, const SupportingPairs& supporting,
                                          int32_t i, int32_t excludedPartner);

// s x 0.8325 rounded half up.
inline int32_t supportPercentage(int32_t s) {
    return (333 * s + 200) / 400;
}

// Keeps a pair only when at least three nearby pairs agree with it; fills
// the first candidate's altScore, percentScore and supportCount and ends
// with swapScores. Every count ends at 0 or 1.
void checkNeighbourSupport(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                           PairLists& pairs);

// Paired probe minutiae (bit j of word j / 64) with their partners.
struct ConsistentPairs {
    std::array<uint64_t, 3> set{};
    std::array<uint8_t, kMaxMatchMinutiae> partner{};
};

// Of any two pairs that contradict each other, unpairs the weaker one.
// known (optional): pairs that agree with each other, as a previous check
// left them; two pairs both still there with the same partners are not
// checked again. left (optional) receives the pairs this check leaves.
void removeInconsistentPairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                             PairLists& pairs, const ConsistentPairs* known = nullptr,
                             ConsistentPairs* left = nullptr);

}  // namespace brellin
