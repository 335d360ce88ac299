#include "match/candidate_pairs.h"

#include <algorithm>
#include <cstdlib>

#include "match/x_index.h"

namespace brellin {
namespace {

constexpr int32_t kMinimumNeighbourSum = 10;

// Inserts before the first entry with fewer points; the third falls off.
void insertMatch(NeighbourMatchRow& row, const NeighbourMatch& match) {
    for (std::size_t pos = 0; pos < row.size(); ++pos) {
        if (row[pos].similarity < match.similarity) {
            for (std::size_t q = row.size() - 1; q > pos; --q) {
                row[q] = row[q - 1];
            }
            row[pos] = match;
            return;
        }
    }
}

void dropFirstMatch(NeighbourMatchRow& row) {
    row[0] = row[1];
    row[1] = row[2];
    row[2] = NeighbourMatch{};
}

bool rowsAgree(const NeighbourMatch& a, const NeighbourMatch& b) {
    return std::abs(a.directionDifference - b.directionDifference) <= 8 &&
           std::abs(a.distanceDifference - b.distanceDifference) <= 16 &&
           std::abs(a.bearingDifference - b.bearingDifference) <= 8;
}

}  // namespace

NeighbourhoodTolerances slotTolerances(const MatcherTables& tables, const MatchNode& probeNode) {
    NeighbourhoodTolerances out{};
    for (std::size_t k = 0; k < out.size(); ++k) {
        const NeighbourSlot& slot = probeNode.neighbours[k];
        if (slot.index == kNoIndex) {
            continue;
        }
        const auto dA = static_cast<int32_t>(slot.distance);
        int32_t tolD = toleranceFor(tables, dA);
        if (tolD > 25) {
            tolD = 25;
        }
        out[k].direction = dA < 25 ? 9 : 8;
        out[k].bearing = angleTolerance(dA, tolD);
        out[k].distance = dA / 10 > 5 ? dA / 10 : 5;
    }
    return out;
}

int32_t compareNeighbourhoods(int32_t i, int32_t l, const MatchSide& probe, const MatchSide& other,
                              const NeighbourhoodTolerances& tolerances, NeighbourMatchTable& table,
                              uint32_t rowMask) {
    const MatchNode& p = probe.nodes[static_cast<std::size_t>(i)];
    const MatchNode& o = other.nodes[static_cast<std::size_t>(l)];
    const int32_t probeCount = probe.count();
    const int32_t otherCount = other.count();
    int32_t filledRows = 0;
    for (int32_t k = 0; k < kNeighbourSlotCount; ++k) {
        const NeighbourSlot& ps = p.neighbours[static_cast<std::size_t>(k)];
        if ((rowMask & (1U << k)) == 0 || ps.index >= probeCount || ps.index == i) {
            continue;
        }
        const SlotTolerances& tol = tolerances[static_cast<std::size_t>(k)];
        const auto dA = static_cast<int32_t>(ps.distance);
        NeighbourMatchRow& row = table[static_cast<std::size_t>(k)];
        for (int32_t step = -1; step <= 1; ++step) {
            const NeighbourSlot& os = o.neighbours[static_cast<std::size_t>((k + step + 8) % 8)];
            if (os.index >= otherCount || os.index == l) {
                continue;
            }
            const int32_t dd = dA - static_cast<int32_t>(os.distance);
            if (std::abs(dd) > tol.distance) {
                continue;
            }
            const int32_t db = wrapHalfTurn(ps.angle - os.angle);
            if (std::abs(db) > tol.bearing) {
                continue;
            }
            const int32_t dr = wrapHalfTurn(ps.relativeDirection - os.relativeDirection);
            if (std::abs(dr) > tol.direction) {
                continue;
            }
            const int32_t points = pairSimilarity(std::abs(dr), std::abs(db), std::abs(dd));
            if (points == 0) {
                continue;
            }
            insertMatch(row, NeighbourMatch{points, dr, db, dd, os.index});
        }
        if (row[0].similarity != 0) {
            ++filledRows;
        }
    }
    return filledRows;
}

SettledMatches settleNeighbourMatches(NeighbourMatchTable& table, int32_t minimumSum) {
    int32_t n = 0;
    int32_t sum = 0;
    for (int32_t run = 0; run < 20; ++run) {
        bool changed = false;
        n = 0;
        sum = 0;
        for (std::size_t k = 0; k < table.size() && !changed; ++k) {
            if (table[k][0].similarity == 0) {
                continue;
            }
            ++n;
            sum += table[k][0].similarity;
            for (std::size_t k2 = 0; k2 < table.size(); ++k2) {
                if (k2 == k || table[k2][0].similarity == 0 ||
                    table[k2][0].otherNeighbour != table[k][0].otherNeighbour) {
                    continue;
                }
                if (table[k][0].similarity < table[k2][0].similarity) {
                    dropFirstMatch(table[k]);
                    changed = true;
                    break;
                }
                dropFirstMatch(table[k2]);
                if (k2 < k) {
                    changed = true;
                    break;
                }
            }
        }
        if (!changed) {
            break;
        }
    }
    if (n < 2 || sum < minimumSum) {
        return {0, sum};
    }
    if (n >= 4) {
        return {n, sum};
    }
    std::array<const NeighbourMatch*, 3> leading{};
    std::size_t found = 0;
    for (std::size_t k = 0; k < table.size() && found < leading.size(); ++k) {
        if (table[k][0].similarity != 0) {
            leading[found++] = &table[k][0];
        }
    }
    // n counts the rows of the last run, which may have ended early; the
    // rows present now are what the agreement test can look at.
    bool agree = found >= 2 && rowsAgree(*leading[0], *leading[1]);
    if (!agree && n == 3 && found >= 3) {
        agree = rowsAgree(*leading[0], *leading[2]) || rowsAgree(*leading[1], *leading[2]);
    }
    return {agree ? n : 0, sum};
}

void insertCandidate(PairList& list, int32_t l, int32_t sum, const NeighbourMatchTable& table) {
    std::size_t at = 0;
    if (list.count < kMaxPairCandidates) {
        at = list.count;
        ++list.count;
    } else {
        for (std::size_t c = 1; c < list.candidates.size(); ++c) {
            if (list.candidates[c].score < list.candidates[at].score) {
                at = c;
            }
        }
        if (sum <= list.candidates[at].score) {
            return;
        }
    }
    PairCandidate& cand = list.candidates[at];
    cand = PairCandidate{};
    cand.score = sum;
    cand.altScore = sum;
    cand.partner = static_cast<uint8_t>(l);
    for (std::size_t k = 0; k < table.size(); ++k) {
        cand.neighbourScores[k] = table[k][0].similarity;
        cand.neighbourPartners[k] = table[k][0].similarity != 0 ? table[k][0].otherNeighbour : 0;
    }
}

namespace {

// Bit k of rows[l] is set when probe slot k of minutia i has a neighbour
// match with other minutia l: exactly the rows compareNeighbourhoods fills.
void markMatchingRows(const MatchNode& p, int32_t probeCount, int32_t i,
                      const NeighbourhoodTolerances& tolerances, const SlotsByDistance& slots,
                      std::array<uint8_t, kMaxMatchMinutiae>& rows) {
    const auto firstAtLeast = [&slots](std::size_t m, int32_t d) {
        const auto begin = slots.entries[m].begin();
        if (d <= 0) {
            return begin;
        }
        if (d <= kSlotStartRange) {
            return begin + slots.start[m][static_cast<std::size_t>(d)];
        }
        return std::lower_bound(begin + slots.start[m][kSlotStartRange], begin + slots.sizes[m], d,
                                [](const SlotEntry& e, int32_t v) { return e.distance < v; });
    };
    rows.fill(0);
    for (int32_t k = 0; k < kNeighbourSlotCount; ++k) {
        const NeighbourSlot& ps = p.neighbours[static_cast<std::size_t>(k)];
        if (ps.index >= probeCount || ps.index == i) {
            continue;
        }
        const SlotTolerances& tol = tolerances[static_cast<std::size_t>(k)];
        // Beyond these no similarity points are given at all.
        const int32_t distanceLimit = std::min(tol.distance, 29);
        const int32_t bearingLimit = std::min(tol.bearing, 13);
        const int32_t directionLimit = std::min(tol.direction, 13);
        const auto dA = static_cast<int32_t>(ps.distance);
        const auto bit = static_cast<uint8_t>(1U << k);
        // |wrapHalfTurn(d)| <= L (L below 64) exactly when d + L, reduced
        // modulo 128, is at most 2 L.
        const int32_t directionBase = ps.relativeDirection + directionLimit;
        const int32_t bearingBase = ps.angle + bearingLimit;
        const auto directionSpan = static_cast<uint32_t>(2 * directionLimit);
        const auto bearingSpan = static_cast<uint32_t>(2 * bearingLimit);
        const int32_t farthest = dA + distanceLimit;
        for (int32_t step = -1; step <= 1; ++step) {
            const auto m = static_cast<std::size_t>((k + step + 8) & 7);
            const auto end = slots.entries[m].begin() + slots.sizes[m];
            for (auto it = firstAtLeast(m, dA - distanceLimit); it != end && it->distance <= farthest; ++it) {
                const bool directionAgrees =
                    (static_cast<uint32_t>(directionBase - it->relativeDirection) & 127U) <= directionSpan;
                const bool bearingAgrees = (static_cast<uint32_t>(bearingBase - it->angle) & 127U) <= bearingSpan;
                if (directionAgrees && bearingAgrees) {
                    rows[it->node] |= bit;
                }
            }
        }
    }
}

}  // namespace

void indexSlotsByDistance(MatchSide& side) {
    SlotsByDistance& out = side.slots;
    const int32_t n = side.count();
    for (std::size_t m = 0; m < kNeighbourSlotCount; ++m) {
        int32_t size = 0;
        for (int32_t l = 0; l < n; ++l) {
            const NeighbourSlot& slot = side.nodes[static_cast<std::size_t>(l)].neighbours[m];
            if (slot.index >= n || slot.index == l) {
                continue;
            }
            out.entries[m][static_cast<std::size_t>(size++)] =
                SlotEntry{static_cast<int16_t>(slot.distance), slot.angle,
                          static_cast<int8_t>(slot.relativeDirection), static_cast<uint8_t>(l), {}};
        }
        out.sizes[m] = size;
        std::sort(out.entries[m].begin(), out.entries[m].begin() + size,
                  [](const SlotEntry& a, const SlotEntry& b) { return a.distance < b.distance; });
        int32_t at = 0;
        for (int32_t d = 0; d <= kSlotStartRange; ++d) {
            while (at < size && out.entries[m][static_cast<std::size_t>(at)].distance < d) {
                ++at;
            }
            out.start[m][static_cast<std::size_t>(d)] = static_cast<uint8_t>(at);
        }
    }
}

void findCandidatePairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                        const XIndex& otherIndex, PairLists& pairs) {
    const int32_t xw = (4 * std::max(probe.header.centreX, other.header.centreX)) / 3;
    const int32_t yw = (4 * std::max(probe.header.centreY, other.header.centreY)) / 3;
    std::array<uint8_t, kMaxMatchMinutiae> rows{};
    NeighbourMatchTable table{};
    for (int32_t i = 0; i < probe.count(); ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        list.count = 0;
        const MatchNode& p = probe.nodes[static_cast<std::size_t>(i)];
        const NeighbourhoodTolerances tolerances = slotTolerances(tables, p);
        markMatchingRows(p, probe.count(), i, tolerances, other.slots, rows);
        const int32_t start = firstIndexFrom(otherIndex, p.x + xw);
        const int32_t end = lastIndexAtLeast(otherIndex, p.x - xw);
        for (int32_t l = start; l <= end && l < other.count(); ++l) {
            // Settling only removes matches: fewer than two filled rows can
            // never reach two matched neighbours.
            const uint8_t filled = rows[static_cast<std::size_t>(l)];
            if ((filled & (filled - 1)) == 0) {
                continue;
            }
            const MatchNode& o = other.nodes[static_cast<std::size_t>(l)];
            if (o.y < p.y - yw || o.y > p.y + yw || std::abs(p.x - o.x) > xw) {
                continue;
            }
            for (auto& row : table) {
                for (auto& entry : row) {
                    entry.similarity = 0;
                }
            }
            compareNeighbourhoods(i, l, probe, other, tolerances, table, filled);
            const SettledMatches settled = settleNeighbourMatches(table, kMinimumNeighbourSum);
            if (settled.matched >= 2) {
                insertCandidate(list, l, settled.sum, table);
            }
        }
    }
}

}  // namespace brellin
