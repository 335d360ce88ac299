// Working records of one one-way comparison, shared by every matcher stage.
// Field widths are those the stages rely on: 8-bit indices and counts (255 =
// none), the unsigned empty distance 4294967295, signed 32-bit scores.
#pragma once

#include <array>
#include <cstdint>

#include "geometry.h"

namespace brellin {

inline constexpr int32_t kMaxMatchMinutiae = 140;
inline constexpr int32_t kNeighbourSlotCount = 8;
inline constexpr int32_t kMaxPairCandidates = 4;
inline constexpr int32_t kXIndexRoom = 1024;
inline constexpr uint8_t kNoIndex = 255;
inline constexpr uint32_t kNoDistance = 4294967295u;

// Matcher statuses.
inline constexpr int32_t kMatchOk = 0;
inline constexpr int32_t kMatchTableCheckFailed = 1;
inline constexpr int32_t kMatchSmallTemplateForm = 2;    // minutiaLimit 62
inline constexpr int32_t kMatchBadProbe = 5;
inline constexpr int32_t kMatchOtherTooFew = 6;          // other has fewer than 4
inline constexpr int32_t kMatchTooFewMinutiae = 11;      // fewer than 8
inline constexpr int32_t kMatchNoMatch = 104;
inline constexpr int32_t kMatchTooManyMinutiae = 108;    // more than 140
// Refusals of malformed outside input (not produced by extraction):
inline constexpr int32_t kMatchTruncatedTemplate = 110;  // buffer ends before its header or entries
inline constexpr int32_t kMatchCentreOutOfRange = 111;   // centreX 0 or above 512

// The records below have no default member values: a workspace holds
// hundreds of them and every field is written before it is read, so
// creating one costs nothing. Empty records are the constants below (or all
// zero where that is empty: PairList{}, PairCandidate{}).
struct NeighbourSlot {
    uint8_t index;
    uint8_t angle;
    uint32_t distance;
    int32_t relativeDirection;
};

inline constexpr NeighbourSlot kEmptySlot{kNoIndex, 255, kNoDistance, -1};

struct MatchNode {
    uint8_t direction;
    int32_t x;
    int32_t y;
    std::array<NeighbourSlot, kNeighbourSlotCount> neighbours;
};

inline constexpr MatchNode kEmptyNode{255, -1, -1,
                                      {kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot, kEmptySlot,
                                       kEmptySlot, kEmptySlot}};

using MatchNodes = std::array<MatchNode, kMaxMatchMinutiae>;

struct PairCandidate {
    int32_t score;
    int32_t altScore;
    int32_t percentScore;
    std::array<int32_t, kNeighbourSlotCount> neighbourScores;
    uint8_t partner;
    uint8_t supportCount;
    std::array<uint8_t, kNeighbourSlotCount> neighbourPartners;
};

// Candidates from count on are never read: a candidate is written whole
// when it is added.
struct PairList {
    uint8_t count;
    uint8_t state;  // propagation: 0 never tried, 4 propagated or failed once, 5 failed twice
    std::array<PairCandidate, kMaxPairCandidates> candidates;

    PairCandidate& first() { return candidates[0]; }
    const PairCandidate& first() const { return candidates[0]; }
    bool paired() const { return count >= 1; }
};

using PairLists = std::array<PairList, kMaxMatchMinutiae>;

struct DecodedHeader {
    uint8_t minutiaCount = 0;
    int32_t centreX = 0;
    int32_t centreY = 0;
    uint8_t minutiaLimit = 0;
};

// Position index over x: 2 x centreX entries, position p standing for
// x = p - centreX.
struct XIndex {
    int32_t size = 0;  // 2 x centreX
    int32_t count = 0; // minutiae indexed
    int32_t centreX = 0;
    // Positions 0 .. size - 1 are filled by buildXIndex; none beyond is read.
    std::array<int32_t, kXIndexRoom> entries;
};

struct SeedPair {
    PairCandidate candidate{};
    uint8_t probeIndex = 0;
    uint8_t position = kNoIndex;  // 255 = no seed

    bool found() const { return position != kNoIndex; }
};

struct NeighbourMatch {
    int32_t similarity = 0;  // 0 = empty
    int32_t directionDifference = 0;
    int32_t bearingDifference = 0;
    int32_t distanceDifference = 0;
    uint8_t otherNeighbour = 0;
};

using NeighbourMatchRow = std::array<NeighbourMatch, 3>;
using NeighbourMatchTable = std::array<NeighbourMatchRow, kNeighbourSlotCount>;

// Distance and bearing of one minutia seen from another of the same
// template (see buildRelations).
struct PolarEntry {
    int16_t distance;
    uint8_t bearing;
    uint8_t unused;
};

// The neighbour slots of one template sorted by distance (see
// indexSlotsByDistance): lets the candidate search find the slots within a
// distance tolerance without visiting every minutia. Column k holds the
// slots of positions k - 1, k and k + 1 (modulo 8), the three a probe slot
// at position k is compared with, and the step says which of them (0, 1, 2
// for k - 1, k, k + 1). One array per field, with room for eight entries
// read past the last.
inline constexpr int32_t kSlotStartRange = 256;
inline constexpr int32_t kSlotColumnRoom = 3 * kMaxMatchMinutiae + 12;

struct SlotColumns {
    std::array<int16_t, kSlotColumnRoom> distance;
    // The relative direction (-64..64) in the low byte (its value modulo
    // 256), the angle (0..127) in the high byte: the candidate search works
    // on both modulo 128, a byte each.
    std::array<uint16_t, kSlotColumnRoom> directionAngle;
    std::array<uint16_t, kSlotColumnRoom> nodeStep;  // minutia | step << 8
};

struct SlotsByDistance {
    std::array<SlotColumns, kNeighbourSlotCount> columns;
    std::array<int32_t, kNeighbourSlotCount> sizes;
    // start[k][d]: the first entry of column k whose distance is at least
    // d, for d up to kSlotStartRange.
    std::array<std::array<uint16_t, kSlotStartRange + 1>, kNeighbourSlotCount> start;
};

// The valid neighbour slots of a side per slot position, in minutia order,
// as 64-bit records (distance, relative direction, angle, minutia in four
// 16-bit fields) with their bins (the distance, at most kSlotStartRange),
// and each bin's count: what indexSlotsByDistance sorts. Counts and sizes
// start at 0; counts in whole groups of 16 bins.
inline constexpr std::size_t kSlotBinRoom = static_cast<std::size_t>(kSlotStartRange) + 16;

struct SlotLists {
    alignas(16) std::array<std::array<uint8_t, kSlotBinRoom>, kNeighbourSlotCount> counts{};
    std::array<std::size_t, kNeighbourSlotCount> sizes{};
    std::array<std::array<uint64_t, kMaxMatchMinutiae>, kNeighbourSlotCount> records;
    std::array<std::array<uint16_t, kMaxMatchMinutiae>, kNeighbourSlotCount> bins;

    // Slot m of minutia node (the minutiae in increasing order).
    void add(std::size_t m, int32_t node, uint32_t distance, int32_t relativeDirection, uint32_t angle) {
        const auto bin = static_cast<uint16_t>(distance < kSlotStartRange ? distance : kSlotStartRange);
        ++counts[m][bin];
        records[m][sizes[m]] = static_cast<uint64_t>(static_cast<uint16_t>(distance)) |
                               static_cast<uint64_t>(static_cast<uint16_t>(relativeDirection)) << 16 |
                               static_cast<uint64_t>(angle) << 32 | static_cast<uint64_t>(node) << 48;
        bins[m][sizes[m]] = bin;
        ++sizes[m];
    }

    // Back to no slots (for a list kept in a workspace and filled again).
    void clear() {
        for (auto& row : counts) {
            row.fill(0);
        }
        sizes.fill(0);
    }
};

// indexSlotLists' working arrays: the running totals per position, the
// placed records of each column and the next free entry of each bin. Large
// (about 34 kilobytes): kept in the per-thread workspace, not on the stack.
struct SlotIndexStaging {
    alignas(16) std::array<std::array<uint8_t, kSlotBinRoom>, kNeighbourSlotCount> positionStart;
    std::array<std::array<uint64_t, kSlotColumnRoom>, kNeighbourSlotCount> records;
    std::array<std::array<uint16_t, kSlotStartRange + 1>, kNeighbourSlotCount> next;
};

// One side of a comparison: the decoded template, its nodes, the relations
// of every two of its minutiae and its slots sorted by distance.
struct MatchSide {
    DecodedHeader header;
    MatchNodes nodes;
    SlotsByDistance slots;
    // polar[a * count + b] = polarInFrame(x of a - x of b, y of a - y of b,
    // direction of a), for a, b below the count; filled by buildRelations.
    // Rows as long as the count keep the relations of a template close.
    std::array<PolarEntry, kMaxMatchMinutiae * kMaxMatchMinutiae> polar;
    // Bit b of nearBox[a] (word b / 64): x and y of a and b differ by at
    // most 150 each (a itself included); filled with the relations.
    std::array<std::array<uint64_t, 3>, kMaxMatchMinutiae> nearBox;

    int32_t count() const { return header.minutiaCount; }
    const PolarEntry* polarRow(int32_t a) const { return &polar[static_cast<std::size_t>(a * count())]; }
    PolarEntry* polarRow(int32_t a) { return &polar[static_cast<std::size_t>(a * count())]; }
    VectorPolar polarOf(int32_t a, int32_t b) const {
        const PolarEntry& e = polar[static_cast<std::size_t>(a * count() + b)];
        return VectorPolar{e.distance, e.bearing};
    }
};

inline void markNearBox(MatchSide& side, int32_t a, int32_t b) {
    side.nearBox[static_cast<std::size_t>(a)][static_cast<std::size_t>(b >> 6)] |= uint64_t{1} << (b & 63);
}

// |wrapHalfTurn(d)| of any difference d of directions: how far d is from a
// whole turn (0..64).
inline int32_t absHalfTurn(int32_t d) {
    const int32_t x = d & 127;
    return x > 64 ? 128 - x : x;
}

// Drops the first candidate of a list: the rest move up one place.
inline void dropFirstCandidate(PairList& list) {
    for (int32_t c = 0; c + 1 < list.count; ++c) {
        list.candidates[static_cast<std::size_t>(c)] = list.candidates[static_cast<std::size_t>(c + 1)];
    }
    if (list.count > 0) {
        --list.count;
    }
}

}  // namespace brellin
