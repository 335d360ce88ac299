#include "match/candidate_pairs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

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

namespace {

// The tolerances of a probe slot at distance dA.
SlotTolerances slotTolerancesAt(const MatcherTables& tables, int32_t dA) {
    SlotTolerances out;
    int32_t tolD = toleranceFor(tables, dA);
    if (tolD > 25) {
        tolD = 25;
    }
    out.direction = dA < 25 ? 9 : 8;
    out.bearing = angleTolerance(dA, tolD);
    out.distance = dA / 10 > 5 ? dA / 10 : 5;
    return out;
}

// Those of the distances below 256 (nearly every slot), worked out once
// from the matcher's constant tables.
constexpr int32_t kSlotToleranceRange = 256;
using SlotToleranceTable = std::array<SlotTolerances, kSlotToleranceRange>;

const SlotToleranceTable& slotToleranceTable() {
    static const SlotToleranceTable table = [] {
        SlotToleranceTable out{};
        for (int32_t d = 0; d < kSlotToleranceRange; ++d) {
            out[static_cast<std::size_t>(d)] = slotTolerancesAt(matcherTables(), d);
        }
        return out;
    }();
    return table;
}

// Where no similarity points are given at all: the differences of distance,
// bearing and direction beyond 29, 13 and 13.
SlotTolerances pointLimits(const SlotTolerances& tolerances) {
    return SlotTolerances{std::min(tolerances.direction, 13), std::min(tolerances.bearing, 13),
                          std::min(tolerances.distance, 29)};
}

// The slot tolerances of the distances below 256 within those limits.
const SlotToleranceTable& slotLimitTable() {
    static const SlotToleranceTable table = [] {
        SlotToleranceTable out = slotToleranceTable();
        for (SlotTolerances& entry : out) {
            entry = pointLimits(entry);
        }
        return out;
    }();
    return table;
}

}  // namespace

NeighbourhoodTolerances slotTolerances(const MatcherTables& tables, const MatchNode& probeNode) {
    const SlotToleranceTable* table = &tables == &matcherTables() ? &slotToleranceTable() : nullptr;
    NeighbourhoodTolerances out{};
    for (std::size_t k = 0; k < out.size(); ++k) {
        const NeighbourSlot& slot = probeNode.neighbours[k];
        if (slot.index == kNoIndex) {
            continue;
        }
        const uint32_t dA = slot.distance;
        out[k] = table != nullptr && dA < kSlotToleranceRange
                     ? (*table)[dA]
                     : slotTolerancesAt(tables, static_cast<int32_t>(dA));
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

SettledMatches settleNeighbourMatches(NeighbourMatchTable& table, int32_t minimumSum, uint32_t rowMask) {
    int32_t n = 0;
    int32_t sum = 0;
    // Mostly no two filled rows name the same other neighbour: then the
    // first run changes nothing and ends the runs with these counts.
    std::array<uint64_t, 4> named{};
    bool shared = false;
    for (uint32_t rows = rowMask & 0xFFU; rows != 0; rows &= rows - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(rows));
        const NeighbourMatch& first = table[k][0];
        if (first.similarity != 0) {
            const uint64_t bit = uint64_t{1} << (first.otherNeighbour & 63);
            uint64_t& word = named[first.otherNeighbour >> 6];
            shared = shared || (word & bit) != 0;
            word |= bit;
            ++n;
            sum += first.similarity;
        }
    }
    // Rows only lose matches: those filled at the start of a run are the
    // only ones to look at during it (still checked as they are now).
    for (int32_t run = 0; run < 20 && shared; ++run) {
        bool changed = false;
        n = 0;
        sum = 0;
        uint32_t filled = 0;
        for (uint32_t rows = rowMask & 0xFFU; rows != 0; rows &= rows - 1) {
            const auto k = static_cast<std::size_t>(__builtin_ctz(rows));
            filled |= table[k][0].similarity != 0 ? 1U << k : 0U;
        }
        for (uint32_t rest = filled; rest != 0 && !changed; rest &= rest - 1) {
            const auto k = static_cast<std::size_t>(__builtin_ctz(rest));
            if (table[k][0].similarity == 0) {
                continue;
            }
            ++n;
            sum += table[k][0].similarity;
            for (uint32_t others = filled & ~(1U << k); others != 0; others &= others - 1) {
                const auto k2 = static_cast<std::size_t>(__builtin_ctz(others));
                if (table[k2][0].similarity == 0 ||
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
    for (uint32_t rows = rowMask & 0xFFU; rows != 0 && found < leading.size(); rows &= rows - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(rows));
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

void insertCandidate(PairList& list, int32_t l, int32_t sum, const NeighbourMatchTable& table, uint32_t rowMask) {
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
    // Rows outside the mask are empty: their scores and partners stay 0.
    for (uint32_t rows = rowMask & 0xFFU; rows != 0; rows &= rows - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(rows));
        cand.neighbourScores[k] = table[k][0].similarity;
        cand.neighbourPartners[k] = table[k][0].similarity != 0 ? table[k][0].otherNeighbour : 0;
    }
}

namespace {

// Bit 3 k + step + 1 of rows[l] is set when probe slot k of minutia i
// matches slot k + step of other minutia l (step -1, 0, 1): exactly the
// comparisons that give compareNeighbourhoods its matches. Bit l of
// twoOrMore is set when at least two slots k have such a bit.
using NodeSet = std::array<uint64_t, (kMaxMatchMinutiae + 63) / 64>;
using PairMasks = std::array<uint32_t, kMaxMatchMinutiae>;

// compareNeighbourhoods for the comparisons of pairMask only (bits as in
// rows above), in the same order; the others give no match. The marked
// comparisons are within every tolerance (see markMatchingRows). Returns
// the rows given a match (bit k for row k).
uint32_t compareMarkedNeighbourhoods(int32_t l, const MatchSide& probe, const MatchSide& other, int32_t i,
                                 NeighbourMatchTable& table, uint32_t pairMask) {
    const MatchNode& p = probe.nodes[static_cast<std::size_t>(i)];
    const MatchNode& o = other.nodes[static_cast<std::size_t>(l)];
    uint32_t filled = 0;
    for (uint32_t bits = pairMask; bits != 0; bits &= bits - 1) {
        const auto q = static_cast<uint32_t>(__builtin_ctz(bits));
        const uint32_t k = q / 3;
        const uint32_t m = (k + q % 3 + 7) & 7;  // k + step
        const NeighbourSlot& ps = p.neighbours[k];
        const NeighbourSlot& os = o.neighbours[m];
        const int32_t dd = static_cast<int32_t>(ps.distance) - static_cast<int32_t>(os.distance);
        const int32_t db = wrapHalfTurn(ps.angle - os.angle);
        const int32_t dr = wrapHalfTurn(ps.relativeDirection - os.relativeDirection);
        const int32_t points = pairSimilarity(std::abs(dr), std::abs(db), std::abs(dd));
        if (points == 0) {
            continue;
        }
        insertMatch(table[k], NeighbourMatch{points, dr, db, dd, os.index});
        filled |= 1U << k;
    }
    return filled;
}

// Marks in rows the comparisons of probe minutia i's slots that are within
// every tolerance and give similarity points, and in twoOrMore the other
// minutiae marked by two probe slots or more. limitTable: slotLimitTable()
// when tables are the matcher's own.
// kWords: the 64-bit words the other minutiae take (1 for up to 64, else
// all of a NodeSet): with one, the sets stay in registers.
template <std::size_t kWords>
void markMatchingRowsIn(const MatcherTables& tables, const SlotToleranceTable* limitTable, const MatchNode& p,
                        int32_t probeCount, int32_t i, const SlotsByDistance& slots, int32_t otherCount,
                        PairMasks& rows, NodeSet& twoOrMore) {
    // Only minutiae of the other template are marked.
    std::fill(rows.begin(), rows.begin() + otherCount, 0U);
    // The minutiae marked by any earlier probe slot, and by this one, and
    // by two or more.
    std::array<uint64_t, kWords> markedBefore{};
    std::array<uint64_t, kWords> markedNow{};
    std::array<uint64_t, kWords> marked2{};
    const auto words = kWords == 1 ? std::size_t{1} : static_cast<std::size_t>((otherCount + 63) >> 6);
    const auto mark = [&rows, &markedNow](uint32_t node, uint32_t bit) {
        rows[node] |= bit;
        markedNow[kWords == 1 ? 0 : node >> 6] |= uint64_t{1} << (node & 63);
    };
    for (int32_t k = 0; k < kNeighbourSlotCount; ++k) {
        const NeighbourSlot& ps = p.neighbours[static_cast<std::size_t>(k)];
        if (ps.index >= probeCount || ps.index == i) {
            continue;
        }
        // Beyond the tolerances, and beyond these limits, no similarity
        // points are given at all.
        const SlotTolerances limits = limitTable != nullptr && ps.distance < kSlotToleranceRange
                                          ? (*limitTable)[ps.distance]
                                          : pointLimits(slotTolerancesAt(tables, static_cast<int32_t>(ps.distance)));
        const int32_t distanceLimit = limits.distance;
        const int32_t bearingLimit = limits.bearing;
        const int32_t directionLimit = limits.direction;
        const auto dA = static_cast<int32_t>(ps.distance);
        // |wrapHalfTurn(d)| <= L (L below 64) exactly when d + L, reduced
        // modulo 128, is at most 2 L.
        const int32_t directionBase = ps.relativeDirection + directionLimit;
        const int32_t bearingBase = ps.angle + bearingLimit;
        // Column k holds the slots of positions k - 1, k and k + 1: an entry
        // of step s marks bit 3 k + s.
        const SlotColumns& column = slots.columns[static_cast<std::size_t>(k)];
        const uint32_t slotShift = 3U * static_cast<uint32_t>(k);
        // The first entry whose distance is at least d.
        const auto firstAtLeast = [&slots, &column, k](int32_t d) -> int32_t {
            if (d <= 0) {
                return 0;
            }
            if (d <= kSlotStartRange) {
                return slots.start[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)];
            }
            const int16_t* distances = column.distance.data();
            return static_cast<int32_t>(
                std::lower_bound(distances + slots.start[static_cast<std::size_t>(k)][kSlotStartRange],
                                 distances + slots.sizes[static_cast<std::size_t>(k)], d) -
                distances);
        };
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Direction in the low byte of each entry, bearing in the high one:
        // both differences reduced modulo 128 (byte arithmetic is modulo
        // 256) and compared with their spans (at most 26) as bytes.
        const __m128i low7 = _mm_set1_epi8(127);
        const __m128i bases =
            _mm_set1_epi16(static_cast<int16_t>((directionBase & 255) | (bearingBase & 255) << 8));
        const __m128i spans = _mm_set1_epi16(static_cast<int16_t>(2 * directionLimit | (2 * bearingLimit) << 8));
        // Eight entries at a time, up to the first group holding one beyond
        // the distance window: the column's padding (distance INT16_MAX) ends
        // every column's last group.
        const __m128i upper = _mm_set1_epi16(static_cast<int16_t>(dA + distanceLimit));
        for (int32_t at = firstAtLeast(dA - distanceLimit);; at += 8) {
            const auto e = static_cast<std::size_t>(at);
            const __m128i dist = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&column.distance[e]));
            const __m128i da = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&column.directionAngle[e]));
            const __m128i differences = _mm_and_si128(_mm_sub_epi8(bases, da), low7);
            const __m128i beyond = _mm_cmpgt_epi16(dist, upper);
            const __m128i outside = _mm_or_si128(beyond, _mm_cmpgt_epi8(differences, spans));
            // An entry agrees when neither of its bytes is outside.
            const auto refused = static_cast<uint32_t>(_mm_movemask_epi8(outside));
            auto agree = ~(refused | refused >> 1) & 0x5555U;
            while (agree != 0) {
                const std::size_t f = e + static_cast<std::size_t>(__builtin_ctz(agree) >> 1);
                const uint32_t nodeStep = column.nodeStep[f];
                mark(nodeStep & 255U, 1U << (slotShift + (nodeStep >> 8)));
                agree &= agree - 1;
            }
            if (_mm_movemask_epi8(beyond) != 0) {
                break;
            }
        }
#else
        const int32_t end = firstAtLeast(dA + distanceLimit + 1);
        for (int32_t at = firstAtLeast(dA - distanceLimit); at < end; ++at) {
            const auto e = static_cast<std::size_t>(at);
            const int32_t directionAngle = column.directionAngle[e];
            if (((directionBase - (directionAngle & 255)) & 127) <= 2 * directionLimit &&
                ((bearingBase - (directionAngle >> 8)) & 127) <= 2 * bearingLimit) {
                const uint32_t nodeStep = column.nodeStep[e];
                mark(nodeStep & 255U, 1U << (slotShift + (nodeStep >> 8)));
            }
        }
#endif
        for (std::size_t w = 0; w < words; ++w) {
            marked2[w] |= markedBefore[w] & markedNow[w];
            markedBefore[w] |= markedNow[w];
            markedNow[w] = 0;
        }
    }
    twoOrMore.fill(0);
    std::copy(marked2.begin(), marked2.end(), twoOrMore.begin());
}

void markMatchingRows(const MatcherTables& tables, const SlotToleranceTable* limitTable, const MatchNode& p,
                      int32_t probeCount, int32_t i, const SlotsByDistance& slots, int32_t otherCount,
                      PairMasks& rows, NodeSet& twoOrMore) {
    if (otherCount <= 64) {
        markMatchingRowsIn<1>(tables, limitTable, p, probeCount, i, slots, otherCount, rows, twoOrMore);
    } else {
        markMatchingRowsIn<std::tuple_size_v<NodeSet>>(tables, limitTable, p, probeCount, i, slots, otherCount,
                                                        rows, twoOrMore);
    }
}

}  // namespace

void collectSlots(const MatchSide& side, SlotLists& lists) {
    const int32_t n = side.count();
    for (int32_t l = 0; l < n; ++l) {
        const MatchNode& node = side.nodes[static_cast<std::size_t>(l)];
        for (std::size_t m = 0; m < kNeighbourSlotCount; ++m) {
            const NeighbourSlot& slot = node.neighbours[m];
            if (slot.index < n && slot.index != l) {
                lists.add(m, l, slot.distance, slot.relativeDirection, slot.angle);
            }
        }
    }
}

void indexSlotsByDistance(MatchSide& side) {
    const auto lists = std::make_unique<SlotLists>();
    const auto staging = std::make_unique_for_overwrite<SlotIndexStaging>();
    collectSlots(side, *lists);
    indexSlotLists(side, *lists, *staging);
}

void indexSlotLists(MatchSide& side, const SlotLists& lists, SlotIndexStaging& staging) {
    SlotsByDistance& out = side.slots;
    // A counting sort on the distance: bin d < 256 holds the slots at
    // distance d, bin 256 the longer ones (few), sorted after they are
    // placed. Within a distance the order does not matter: the search only
    // marks which minutiae it finds. The bins' running totals per position
    // (below 141: bytes hold them) summed over a column's three positions
    // are its start table. The slots are placed as the lists' 64-bit
    // records, with the step in the top 8 bits, one store each, and split
    // into the columns' fields afterwards.
    constexpr auto kBins = static_cast<std::size_t>(kSlotStartRange) + 1;
    constexpr std::size_t kPositions = kNeighbourSlotCount;
    const auto& counts = lists.counts;
    auto& positionStart = staging.positionStart;
    std::array<int32_t, kPositions> positionSize;
    for (std::size_t m = 0; m < kPositions; ++m) {
        auto& start = positionStart[m];
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        __m128i carry = _mm_setzero_si128();  // the total so far in every byte
        for (std::size_t d = 0; d < kSlotBinRoom - 15; d += 16) {
            const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(&counts[m][d]));
            __m128i sum = _mm_add_epi8(x, _mm_slli_si128(x, 1));
            sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
            sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
            sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
            sum = _mm_add_epi8(sum, carry);
            _mm_store_si128(reinterpret_cast<__m128i*>(&start[d]), _mm_sub_epi8(sum, x));
            carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(sum, sum), 0xFF), 0xFF);
        }
        positionSize[m] = static_cast<int32_t>(_mm_cvtsi128_si32(carry) & 0xFF);
#else
        int32_t total = 0;
        for (std::size_t d = 0; d < kBins; ++d) {
            start[d] = static_cast<uint8_t>(total);
            total += counts[m][d];
        }
        positionSize[m] = total;
#endif
    }
    auto& records = staging.records;
    auto& next = staging.next;
    for (std::size_t k = 0; k < kPositions; ++k) {
        const auto& before = positionStart[(k + 7) & 7];
        const auto& own = positionStart[k];
        const auto& after = positionStart[(k + 1) & 7];
        auto& start = out.start[k];
        auto& placed = next[k];
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        const __m128i zero = _mm_setzero_si128();
        std::size_t d = 0;
        for (; d + 16 <= kBins; d += 16) {
            const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(&before[d]));
            const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(&own[d]));
            const __m128i z = _mm_load_si128(reinterpret_cast<const __m128i*>(&after[d]));
            const __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero)),
                                              _mm_unpacklo_epi8(z, zero));
            const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero)),
                                               _mm_unpackhi_epi8(z, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&start[d]), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&start[d + 8]), high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&placed[d]), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&placed[d + 8]), high);
        }
        for (; d < kBins; ++d) {
            start[d] = static_cast<uint16_t>(before[d] + own[d] + after[d]);
            placed[d] = start[d];
        }
#else
        for (std::size_t d = 0; d < kBins; ++d) {
            start[d] = static_cast<uint16_t>(before[d] + own[d] + after[d]);
            placed[d] = start[d];
        }
#endif
        out.sizes[k] = positionSize[(k + 7) & 7] + positionSize[k] + positionSize[(k + 1) & 7];
    }
    for (std::size_t m = 0; m < kPositions; ++m) {
        // Position m is step 2 of column m - 1, 1 of m and 0 of m + 1.
        const std::size_t up = (m + 1) & 7;
        const std::size_t down = (m + 7) & 7;
        uint64_t* const upRecords = records[up].data();
        uint64_t* const ownRecords = records[m].data();
        uint64_t* const downRecords = records[down].data();
        uint16_t* const upNext = next[up].data();
        uint16_t* const ownNext = next[m].data();
        uint16_t* const downNext = next[down].data();
        for (std::size_t e = 0; e < lists.sizes[m]; ++e) {
            const uint64_t record = lists.records[m][e];
            const std::size_t bin = lists.bins[m][e];
            upRecords[upNext[bin]++] = record;
            ownRecords[ownNext[bin]++] = record | uint64_t{1} << 56;
            downRecords[downNext[bin]++] = record | uint64_t{2} << 56;
        }
    }
    for (std::size_t k = 0; k < kPositions; ++k) {
        auto& column = records[k];
        const auto size = static_cast<std::size_t>(out.sizes[k]);
        const auto longFrom = static_cast<std::ptrdiff_t>(out.start[k][kSlotStartRange]);
        std::sort(column.begin() + longFrom, column.begin() + static_cast<std::ptrdiff_t>(size),
                  [](uint64_t a, uint64_t b) { return (a & 0xFFFFU) < (b & 0xFFFFU); });
        // Entries read past the last are masked off; they are given values
        // all the same (the distance INT16_MAX, the rest 0).
        const std::size_t end = (size + 15) & ~std::size_t{7};
        std::fill(column.begin() + static_cast<std::ptrdiff_t>(size), column.begin() + static_cast<std::ptrdiff_t>(end),
                  uint64_t{INT16_MAX});
        SlotColumns& fields = out.columns[k];
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        for (std::size_t at = 0; at < end; at += 8) {
            // Two records per vector: a 4 x 8 transpose of 16-bit fields.
            const auto load = [&column, at](std::size_t q) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&column[at + q]));
            };
            const __m128i v0 = load(0);
            const __m128i v1 = load(2);
            const __m128i v2 = load(4);
            const __m128i v3 = load(6);
            const __m128i t0 = _mm_unpacklo_epi16(v0, v1);
            const __m128i t1 = _mm_unpackhi_epi16(v0, v1);
            const __m128i t2 = _mm_unpacklo_epi16(v2, v3);
            const __m128i t3 = _mm_unpackhi_epi16(v2, v3);
            const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
            const __m128i u1 = _mm_unpackhi_epi16(t0, t1);
            const __m128i u2 = _mm_unpacklo_epi16(t2, t3);
            const __m128i u3 = _mm_unpackhi_epi16(t2, t3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&fields.distance[at]), _mm_unpacklo_epi64(u0, u2));
            const __m128i direction = _mm_and_si128(_mm_unpackhi_epi64(u0, u2), _mm_set1_epi16(255));
            const __m128i angle = _mm_slli_epi16(_mm_unpacklo_epi64(u1, u3), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&fields.directionAngle[at]), _mm_or_si128(direction, angle));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&fields.nodeStep[at]), _mm_unpackhi_epi64(u1, u3));
        }
#else
        for (std::size_t at = 0; at < end; ++at) {
            const uint64_t record = column[at];
            fields.distance[at] = static_cast<int16_t>(record & 0xFFFFU);
            fields.directionAngle[at] = static_cast<uint16_t>(((record >> 16) & 0xFFU) | ((record >> 32) & 0xFFU) << 8);
            fields.nodeStep[at] = static_cast<uint16_t>(record >> 48);
        }
#endif
    }
}

void findCandidatePairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                        const XIndex& otherIndex, PairLists& pairs) {
    const int32_t xw = (4 * std::max(probe.header.centreX, other.header.centreX)) / 3;
    const int32_t yw = (4 * std::max(probe.header.centreY, other.header.centreY)) / 3;
    const SlotToleranceTable* limitTable = &tables == &matcherTables() ? &slotLimitTable() : nullptr;
    PairMasks rows{};
    NodeSet twoOrMore{};
    NeighbourMatchTable table{};
    for (int32_t i = 0; i < probe.count(); ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        list.count = 0;
        const MatchNode& p = probe.nodes[static_cast<std::size_t>(i)];
        markMatchingRows(tables, limitTable, p, probe.count(), i, other.slots, other.count(), rows, twoOrMore);
        const int32_t start = firstIndexFrom(otherIndex, p.x + xw);
        const int32_t last = std::min(lastIndexAtLeast(otherIndex, p.x - xw), other.count() - 1);
        // Settling only removes matches: minutiae with fewer than two filled
        // rows can never reach two matched neighbours. The others of the
        // window, in index order.
        for (int32_t word = start >> 6; start <= last && word <= (last >> 6); ++word) {
            uint64_t bits = twoOrMore[static_cast<std::size_t>(word)];
            if (word == (start >> 6)) {
                bits &= ~uint64_t{0} << (start & 63);
            }
            if (word == (last >> 6) && (last & 63) != 63) {
                bits &= (uint64_t{1} << ((last & 63) + 1)) - 1;
            }
            for (; bits != 0; bits &= bits - 1) {
                const int32_t l = word * 64 + __builtin_ctzll(bits);
                const uint32_t marked = rows[static_cast<std::size_t>(l)];
                const MatchNode& o = other.nodes[static_cast<std::size_t>(l)];
                if (o.y < p.y - yw || o.y > p.y + yw || std::abs(p.x - o.x) > xw) {
                    continue;
                }
                // The table is empty here; only the rows given matches are
                // filled, and emptied again afterwards.
                const uint32_t filled = compareMarkedNeighbourhoods(l, probe, other, i, table, marked);
                const SettledMatches settled = settleNeighbourMatches(table, kMinimumNeighbourSum, filled);
                if (settled.matched >= 2) {
                    insertCandidate(list, l, settled.sum, table, filled);
                }
                for (uint32_t rest = filled; rest != 0; rest &= rest - 1) {
                    for (auto& entry : table[static_cast<std::size_t>(__builtin_ctz(rest))]) {
                        entry.similarity = 0;
                    }
                }
            }
        }
    }
}

}  // namespace brellin
