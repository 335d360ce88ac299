/*
 * Filters candidate pairs of probe minutiae with other-side minutiae by how their neighbours
 * agree. checkNeighbourSupport trims each list to its first candidate and collects pairs scoring
 * at least 10 as possible supporters. For each pair it scores up to four nearest supporters, from
 * nearestPairedNeighbours, on rotation, distance and bearing, and unpairs pairs with too little
 * support. removeInconsistentPairs then compares nearby pairs and unpairs the lower-scoring one of
 * any two that conflict. A pair is removed by setting its list's count to 0, and both passes need
 * the side's nearBox bitsets and polar rows built first.
 */
#include "match/neighbour_support.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "match/seed_pair.h"

namespace brellin {
namespace {

// A pair's first candidate needs at least this score to support other pairs.
constexpr int32_t kMinimumScore = 10;
// Offsets and distances must be strictly below this to count as near.
constexpr int32_t kMaxOffset = 150;

// Rotation disagreement of pair (a, la) and pair (b, lb).
inline int32_t rotationDisagreement(const MatchNode& a, const MatchNode& b, const MatchNode& la,
                             const MatchNode& lb) {
    // Compares the direction change from a to b with the change from la to lb and returns the
    // magnitude of the difference, so a common rotation of both sides cancels out.
    return std::abs(wrapHalfTurn(wrapHalfTurn(a.direction - b.direction) -
                                 wrapHalfTurn(la.direction - lb.direction)));
}

// The first entry of a full list with the largest distance.
std::size_t farthestOf(const SupportNeighbours& list) {
    // Only called on a full list of four; the strict comparison keeps the first of equally far
    // entries, e.g. distances 40, 60, 60, 30 give entry 1.
    std::size_t farthest = 0;
    for (std::size_t m = 1; m < 4; ++m) {
        if (list.entries[m].distance > list.entries[farthest].distance) {
            farthest = m;
        }
    }
    return farthest;
}

}  // namespace

// Scans probe indices upward and fills the compact k/partner arrays and the bitset with partnerOf
// side by side; set has three words, so k must stay below 192.
SupportingPairs gatherSupportingPairs(const PairLists& pairs, int32_t probeCount) {
    SupportingPairs out;
    for (int32_t k = 0; k < probeCount; ++k) {
        const PairList& kl = pairs[static_cast<std::size_t>(k)];
        if (kl.count >= 1 && kl.first().score >= kMinimumScore) {
            out.k[static_cast<std::size_t>(out.size)] = static_cast<uint8_t>(k);
            out.partner[static_cast<std::size_t>(out.size)] = kl.first().partner;
            ++out.size;
            // Bit k of word k >> 6, e.g. k = 70 sets bit 6 of word 1.
            out.set[static_cast<std::size_t>(k >> 6)] |= uint64_t{1} << (k & 63);
            out.partnerOf[static_cast<std::size_t>(k)] = kl.first().partner;
        }
    }
    return out;
}

SupportNeighbours nearestPairedNeighbours(const MatchSide& probe, const SupportingPairs& supporting,
                                          int32_t i, int32_t excludedPartner) {
    SupportNeighbours list;
    // Meaningful only once the list holds four entries.
    std::size_t farthest = 0;  // once the list is full
    // Those within 150 of i in x and y, in index order, then closer than
    // 150: a distance below 150 has both offsets below 150 (the tables'
    // lengths are never shorter than the longer offset, and a scaled one is
    // at least 150), so those strict limits hold too.
    const auto& box = probe.nearBox[static_cast<std::size_t>(i)];
    const PolarEntry* const row = probe.polarRow(i);
    for (std::size_t word = 0; word < supporting.set.size(); ++word) {
      // Only supporters inside i's near box are visited; clearing the lowest set bit each time
      // walks k in ascending order.
      for (uint64_t bits = supporting.set[word] & box[word]; bits != 0; bits &= bits - 1) {
        const int32_t k = static_cast<int32_t>(word * 64) + __builtin_ctzll(bits);
        const int32_t partner = supporting.partnerOf[static_cast<std::size_t>(k)];
        // A neighbour mapped to the pair's own partner cannot vouch for it.
        if (k == i || partner == excludedPartner) {
            continue;
        }
        const int32_t d = row[k].distance;
        if (d >= kMaxOffset) {
            continue;
        }
        const SupportNeighbour entry{k, partner, d};
        // The first four candidates fill the list in index order, and from then on the farthest
        // one is tracked.
        if (list.size < 4) {
            list.entries[static_cast<std::size_t>(list.size++)] = entry;
            if (list.size == 4) {
                farthest = farthestOf(list);
            }
            continue;
        }
        // The first of the farthest entries gives way to a nearer one.
        if (list.entries[farthest].distance > d) {
            list.entries[farthest] = entry;
            farthest = farthestOf(list);
        }
      }
    }
    // Only the nearest moves to entry 0; the others stay in whatever order replacements left them.
    if (list.size >= 2) {
        std::size_t nearest = 0;
        for (std::size_t m = 1; m < static_cast<std::size_t>(list.size); ++m) {
            if (list.entries[m].distance < list.entries[nearest].distance) {
                nearest = m;
            }
        }
        std::swap(list.entries[0], list.entries[nearest]);
    }
    return list;
}

void checkNeighbourSupport(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                           PairLists& pairs) {
    const int32_t n = probe.count();
    // Points and counts each minutia earns as a neighbour of other pairs, credited to that
    // neighbour k.
    std::array<int32_t, kMaxMatchMinutiae> gatheredPoints{};
    std::array<int32_t, kMaxMatchMinutiae> gatheredCount{};
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        // Every list keeps at most its first candidate; empty lists stay empty.
        if (list.count != 0) {
            list.count = 1;
        }
        list.first().altScore = 0;
        list.first().percentScore = 0;
    }
    // Counts and scores stay as they are until every support is known.
    const SupportingPairs supporting = gatherSupportingPairs(pairs, n);
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count < 1) {
            continue;
        }
        const int32_t l = list.first().partner;
        const MatchNode& pi = probe.nodes[static_cast<std::size_t>(i)];
        const MatchNode& ol = other.nodes[static_cast<std::size_t>(l)];
        // The pair's own partner l is excluded from the neighbours' partners.
        const SupportNeighbours neighbours = nearestPairedNeighbours(probe, supporting, i, l);
        int32_t count = 0;
        int32_t sum = 0;
        for (int32_t m = 0; m < neighbours.size; ++m) {
            const SupportNeighbour& e = neighbours.entries[static_cast<std::size_t>(m)];
            const MatchNode& pk = probe.nodes[static_cast<std::size_t>(e.k)];
            const MatchNode& olk = other.nodes[static_cast<std::size_t>(e.partner)];
            const int32_t w = rotationDisagreement(pi, pk, ol, olk);
            // Rotation disagreement above 12 rules this neighbour out.
            if (w > 12) {
                continue;
            }
            const VectorPolar a = probe.polarOf(i, e.k);
            const VectorPolar b = other.polarOf(l, e.partner);
            // Distance tolerance is looked up at the probe distance plus 7 and capped at 35.
            const int32_t t = std::min(toleranceFor(tables, a.distance + 7), 35);
            const int32_t dd = std::abs(a.distance - b.distance);
            if (dd > t) {
                continue;
            }
            const int32_t bd = std::abs(wrapHalfTurn(a.bearing - b.bearing));
            // Bearing limit tightens with distance: up to 30 gives 10, 31 to 50 gives 9, farther
            // gives 8.
            const int32_t bearingLimit = a.distance <= 30 ? 10 : (a.distance <= 50 ? 9 : 8);
            if (bd > bearingLimit) {
                continue;
            }
            const int32_t points = pairSimilarity(w, bd, dd);
            if (points == 0) {
                continue;
            }
            ++count;
            sum += points;
            // The neighbour is credited too, so support given counts for the giver as well.
            gatheredPoints[static_cast<std::size_t>(e.k)] += points;
            gatheredCount[static_cast<std::size_t>(e.k)] += 1;
        }
        list.first().supportCount = static_cast<uint8_t>(count);
        list.first().altScore = sum;
    }
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count < 1) {
            continue;
        }
        PairCandidate& cand = list.first();
        // Score and count take the larger of what the pair received and what it gave, e.g.
        // received 2 and gave 3 yields 3, which passes.
        const int32_t s = std::max(gatheredPoints[static_cast<std::size_t>(i)], cand.altScore);
        const int32_t c = std::max<int32_t>(gatheredCount[static_cast<std::size_t>(i)], cand.supportCount);
        if (c < 3 || s < 20) {
            list.count = 0;
            continue;
        }
        cand.altScore = s;
        // The percentage reaches 20 only from s = 24, since 333 × 24 + 200 = 8192 and 8192 / 400 =
        // 20; s = 23 gives 19 and unpairs.
        const int32_t pct = supportPercentage(s);
        if (pct < 20) {
            list.count = 0;
        } else {
            // From s = 121 the percentage exceeds 100 (s = 121 gives 101), so it is capped.
            cand.percentScore = std::min(pct, 100);
        }
    }
    swapScores(pairs, n);
}

void removeInconsistentPairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                             PairLists& pairs, const ConsistentPairs* known, ConsistentPairs* left) {
    const int32_t n = probe.count();
    // Lists only lose their pairs here: the minutiae paired at the start are
    // all that can take part. Two of them more than 150 apart in x or y never
    // meet, so each j looks only at the later ones in its box, in index order.
    // Two pairs known to agree (same minutiae, same partners) are skipped:
    // the check of two pairs depends on nothing else.
    std::array<uint64_t, 3> paired{};
    // Pairs whose minutia and partner both match the known set.
    std::array<uint64_t, 3> agreed{};
    // Direction of each paired minutia minus its partner's: the rotation
    // disagreement of two pairs is that of these.
    std::array<int32_t, kMaxMatchMinutiae> turn;
    // Sets and turns are built before any removal, so later unpairing does not change them.
    for (int32_t j = 0; j < n; ++j) {
        const PairList& jl = pairs[static_cast<std::size_t>(j)];
        if (jl.count >= 1) {
            const uint8_t lj = jl.first().partner;
            const uint64_t bit = uint64_t{1} << (j & 63);
            paired[static_cast<std::size_t>(j >> 6)] |= bit;
            if (known != nullptr && (known->set[static_cast<std::size_t>(j >> 6)] & bit) != 0 &&
                known->partner[static_cast<std::size_t>(j)] == lj) {
                agreed[static_cast<std::size_t>(j >> 6)] |= bit;
            }
            turn[static_cast<std::size_t>(j)] =
                probe.nodes[static_cast<std::size_t>(j)].direction - other.nodes[lj].direction;
        }
    }
    for (int32_t j = 0; j < n; ++j) {
        PairList& jl = pairs[static_cast<std::size_t>(j)];
        if (jl.count < 1) {
            continue;
        }
        const MatchNode& pj = probe.nodes[static_cast<std::size_t>(j)];
        const int32_t lj = jl.first().partner;
        const int32_t turnJ = turn[static_cast<std::size_t>(j)];
        const auto& box = probe.nearBox[static_cast<std::size_t>(j)];
        // When j already agreed with the known set, agreed partners k are masked out because their
        // check would give the same result.
        const bool jAgreed = ((agreed[static_cast<std::size_t>(j >> 6)] >> (j & 63)) & 1U) != 0;
        const PolarEntry* const probeRow = probe.polarRow(j);
        const PolarEntry* const otherRow = other.polarRow(lj);
        bool unpaired = false;
        // Scanning starts at j's word and stops as soon as j is unpaired.
        for (auto word = static_cast<std::size_t>(j >> 6); word < paired.size() && !unpaired; ++word) {
            uint64_t bits = paired[word] & box[word];
            if (jAgreed) {
                bits &= ~agreed[word];
            }
            if (word == static_cast<std::size_t>(j >> 6)) {
                // Keeps only indices above j in its own word, so each two pairs are checked once;
                // the case of bit 63 avoids a shift by 64, which is undefined.
                bits &= (j & 63) == 63 ? 0 : ~uint64_t{0} << ((j & 63) + 1);
            }
            for (; bits != 0; bits &= bits - 1) {
                const int32_t k = static_cast<int32_t>(word * 64) + __builtin_ctzll(bits);
                PairList& kl = pairs[static_cast<std::size_t>(k)];
                // k may have been unpaired earlier in this pass; a k sharing j's partner is
                // skipped, not judged.
                if (kl.count < 1 || kl.first().partner == lj) {
                    continue;
                }
                const MatchNode& pk = probe.nodes[static_cast<std::size_t>(k)];
                const int32_t lk = kl.first().partner;
                const int32_t dx = pj.x - pk.x;
                const int32_t dy = pj.y - pk.y;
                // The near box includes offsets of exactly 150, so this strict check excludes
                // them.
                if (std::abs(dx) >= kMaxOffset || std::abs(dy) >= kMaxOffset) {
                    continue;
                }
                // A pair starts as a conflict, so a rotation disagreement above 12 is a conflict.
                bool conflict = true;
                if (absHalfTurn(turnJ - turn[static_cast<std::size_t>(k)]) <= 12) {
                    // Offsets below 150: the relation's distance is the
                    // table's own.
                    const PolarEntry a = probeRow[k];
                    const PolarEntry b = otherRow[lk];
                    const int32_t d = a.distance;
                    // Bearing tolerance: distance up to 20 gives 11, up to 30 gives 10, farther
                    // gives 9.
                    const int32_t bearingTolerance = d <= 20 ? 11 : (d <= 30 ? 10 : 9);
                    // Distance tolerance is looked up at the larger of the two distances plus 5
                    // and capped at 45.
                    const int32_t t = std::min(toleranceFor(tables, std::max(a.distance, b.distance) + 5), 45);
                    if (std::abs(wrapHalfTurn(a.bearing - b.bearing)) <= bearingTolerance) {
                        conflict = std::abs(a.distance - b.distance) > t;
                    } else {
                        // When the bearings seen from j disagree, the pair is judged by the
                        // bearings seen from k and lk instead, with no distance test.
                        const VectorPolar a2 = probe.polarOf(k, j);
                        const VectorPolar b2 = other.polarOf(lk, lj);
                        conflict = std::abs(wrapHalfTurn(a2.bearing - b2.bearing)) > bearingTolerance;
                    }
                }
                if (!conflict) {
                    continue;
                }
                // The lower score loses and equal scores unpair k; once j is unpaired it checks
                // nothing further.
                if (jl.first().score < kl.first().score) {
                    jl.count = 0;
                    unpaired = true;
                    break;
                }
                // k is unpaired and j goes on to the next candidate.
                kl.count = 0;
            }
        }
    }
    // left records the surviving pairs in the form known expects, for a later call.
    if (left != nullptr) {
        *left = ConsistentPairs{};
        for (int32_t j = 0; j < n; ++j) {
            const PairList& jl = pairs[static_cast<std::size_t>(j)];
            if (jl.count >= 1) {
                left->set[static_cast<std::size_t>(j >> 6)] |= uint64_t{1} << (j & 63);
                left->partner[static_cast<std::size_t>(j)] = jl.first().partner;
            }
        }
    }
}

}  // namespace brellin
