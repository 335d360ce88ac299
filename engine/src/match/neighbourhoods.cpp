#include "match/neighbourhoods.h"

#include "match/x_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace brellin {

void buildNeighbourhoods(const DecodedHeader& header, MatchNodes& nodes, const XIndex& index) {
    const int32_t n = header.minutiaCount;
    for (int32_t i = 0; i < n; ++i) {
        MatchNode& from = nodes[static_cast<std::size_t>(i)];
        const int32_t end = lastIndexAtLeast(index, from.x - 220);
        for (int32_t j = i + 1; j <= end && j < n; ++j) {
            MatchNode& to = nodes[static_cast<std::size_t>(j)];
            const int32_t dx = to.x - from.x;
            const int32_t dy = to.y - from.y;
            const VectorPolar v = vectorLookup(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            int32_t e = v.bearing;
            e = dx < 0 ? 64 - e : e;
            e = dy < 0 ? 128 - e : e;
            const auto distance = static_cast<uint32_t>(v.distance);

            // j seen from i. e is 0..128 and the direction 0..127, so b is
            // 1..128 before the reduction.
            int32_t b = e - from.direction;
            b = b <= 0 ? b + 128 : b;
            b = b >= 128 ? b - 128 : b;
            NeighbourSlot& slot = from.neighbours[static_cast<std::size_t>(b / 16)];
            if (distance < slot.distance) {
                slot.index = static_cast<uint8_t>(j);
                slot.angle = static_cast<uint8_t>(b);
                slot.distance = distance;
                slot.relativeDirection = wrapHalfTurn(to.direction - from.direction);
            }

            // i seen from j: the opposite bearing, turned into j's frame.
            // Never negative here, so the reduction is the remainder.
            const int32_t back = (b + (from.direction - to.direction) + 192) % 128;
            NeighbourSlot& backSlot = to.neighbours[static_cast<std::size_t>(back / 16)];
            if (distance < backSlot.distance) {
                backSlot.index = static_cast<uint8_t>(i);
                backSlot.angle = static_cast<uint8_t>(back);
                backSlot.distance = distance;
                backSlot.relativeDirection = wrapHalfTurn(from.direction - to.direction);
            }
        }
    }
}

namespace {

// The plain forms below are what the portable loops call; the SSE2 loops
// work the same out eight pairs at a time (and leave them unused).
//
// A candidate for a neighbour slot as one number: distance, then index,
// then bearing. Offsets of two template minutiae are below 1024, so the
// distance is below 2^17. The slot keeps the smallest: the nearest, and of
// equally near ones the lowest index, which buildNeighbourhoods' order of
// visits meets first.
[[maybe_unused]] constexpr uint32_t slotKey(uint32_t distance, int32_t index, uint32_t bearing) {
    return (distance << 15) | (static_cast<uint32_t>(index) << 7) | bearing;
}
constexpr uint32_t kEmptySlotKey = UINT32_MAX;

// vectorLookupNear(a, b) for 0 <= a, b < 1024 (offsets of two template
// minutiae) in one sequence without branches: within the tables the scale
// is 1. floor(u / s) = (u * ceil(2^21 / s)) >> 21 for u < 1024, s <= 7.
constexpr std::array<uint32_t, 8> kScaleReciprocal = {0, 2097152, 1048576, 699051, 524288, 419431, 349526, 299594};

[[maybe_unused]] inline VectorPolar offsetLookup(uint32_t a, uint32_t b, const uint8_t* distance,
                                                  const uint8_t* bearing) {
    constexpr uint32_t n = kVectorTableSize;
    const uint32_t s = std::max(a, b) / n + 1;  // the larger of a / n + 1 and b / n + 1
    const uint32_t r = kScaleReciprocal[s];
    const std::size_t at = static_cast<std::size_t>((a * r) >> 21) * n + ((b * r) >> 21);
    return {static_cast<int32_t>(s * distance[at]), bearing[at]};
}

// A relation entry as one 32-bit store.
[[maybe_unused]] inline PolarEntry polarEntry(uint32_t distance, uint32_t bearing) {
    static_assert(sizeof(PolarEntry) == sizeof(uint32_t));
    if constexpr (std::endian::native == std::endian::little) {
        return std::bit_cast<PolarEntry>((distance & 0xFFFFU) | (bearing << 16));
    } else {
        return PolarEntry{static_cast<int16_t>(distance), static_cast<uint8_t>(bearing), 0};
    }
}

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
// Positions and directions of one side as 16-bit columns, with room for a
// group of eight read past the last minutia (the extra lanes are worked out
// and dropped).
struct SideColumns {
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 8> x;
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 8> y;
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 8> direction;
};

// offsetLookup's scale in 16-bit lanes: floor(u / s) = (u * m_s) >> 16
// for u < 1024 with m_s = ceil(2^16 / s), s = 2..7; u itself for s = 1
// (m_1 = 0 here). m is the sum of the steps of the thresholds 150,
// 300, ... that the larger offset reaches (modulo 2^16).
constexpr std::array<int32_t, 6> kScaleSteps = {32768, 21846 - 32768, 16384 - 21846,
                                                13108 - 16384, 10923 - 13108, 9363 - 10923};

// The relations of a to b .. b + 7, as the scalar visit works them out:
// row entries (b seen from a), column entries (a seen from b), and (with
// withKeys) the neighbour-slot keys of both ways (keyA: b for a's slots,
// keyB: a for b's).
struct RelationGroup {
    alignas(16) std::array<uint32_t, 8> row;
    alignas(16) std::array<uint32_t, 8> column;
    alignas(16) std::array<uint32_t, 8> keyA;
    alignas(16) std::array<uint32_t, 8> keyB;
};

// The distance and arctangent tables as one: distance | bearing << 8, so
// that a lane's lookup is one load (and one cache line).
using VectorPairTable = std::array<uint16_t, static_cast<std::size_t>(kVectorTableSize) * kVectorTableSize>;

const VectorPairTable& vectorPairTable() {
    static const VectorPairTable table = [] {
        VectorPairTable out{};
        const VectorTable& distance = distanceTableData();
        const VectorTable& bearing = arcTangentTableData();
        for (std::size_t e = 0; e < out.size(); ++e) {
            out[e] = static_cast<uint16_t>(distance[e] | bearing[e] << 8);
        }
        return out;
    }();
    return table;
}

inline void relationGroup(const SideColumns& cols, int32_t a, int32_t b, const uint16_t* pairTable, PolarEntry* row,
                          int32_t lanes, bool withKeys, RelationGroup& out) {
    const auto at = static_cast<std::size_t>(b);
    const __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cols.x[at]));
    const __m128i yb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cols.y[at]));
    const __m128i db = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&cols.direction[at]));
    const __m128i da = _mm_set1_epi16(cols.direction[static_cast<std::size_t>(a)]);
    const __m128i dx = _mm_sub_epi16(_mm_set1_epi16(cols.x[static_cast<std::size_t>(a)]), xb);
    const __m128i dy = _mm_sub_epi16(_mm_set1_epi16(cols.y[static_cast<std::size_t>(a)]), yb);
    const __m128i sx = _mm_srai_epi16(dx, 15);
    const __m128i sy = _mm_srai_epi16(dy, 15);
    const __m128i ux = _mm_sub_epi16(_mm_xor_si128(dx, sx), sx);
    const __m128i uy = _mm_sub_epi16(_mm_xor_si128(dy, sy), sy);
    const __m128i larger = _mm_max_epi16(ux, uy);
    // s - 1 = the number of the thresholds 150, 300, ..., 900 reached.
    const __m128i reached1 = _mm_cmpgt_epi16(larger, _mm_set1_epi16(kVectorTableSize - 1));
    const __m128i reached2 = _mm_cmpgt_epi16(larger, _mm_set1_epi16(2 * kVectorTableSize - 1));
    const auto step = [](__m128i reached, int32_t k) {
        return _mm_and_si128(reached, _mm_set1_epi16(static_cast<int16_t>(kScaleSteps[static_cast<std::size_t>(k)])));
    };
    __m128i scale = _mm_sub_epi16(_mm_set1_epi16(1), _mm_add_epi16(reached1, reached2));
    __m128i m = _mm_add_epi16(step(reached1, 0), step(reached2, 1));
    // Offsets of 300 or more are rare: the higher thresholds only then.
    if (_mm_movemask_epi8(reached2) != 0) {
        const __m128i reached3 = _mm_cmpgt_epi16(larger, _mm_set1_epi16(3 * kVectorTableSize - 1));
        const __m128i reached4 = _mm_cmpgt_epi16(larger, _mm_set1_epi16(4 * kVectorTableSize - 1));
        const __m128i reached5 = _mm_cmpgt_epi16(larger, _mm_set1_epi16(5 * kVectorTableSize - 1));
        const __m128i reached6 = _mm_cmpgt_epi16(larger, _mm_set1_epi16(6 * kVectorTableSize - 1));
        scale = _mm_sub_epi16(_mm_sub_epi16(scale, _mm_add_epi16(reached3, reached4)), _mm_add_epi16(reached5, reached6));
        m = _mm_add_epi16(m, _mm_add_epi16(_mm_add_epi16(step(reached3, 2), step(reached4, 3)),
                                           _mm_add_epi16(step(reached5, 4), step(reached6, 5))));
    }
    const __m128i qx = _mm_add_epi16(_mm_mulhi_epu16(ux, m), _mm_andnot_si128(reached1, ux));
    const __m128i qy = _mm_add_epi16(_mm_mulhi_epu16(uy, m), _mm_andnot_si128(reached1, uy));
    const __m128i index = _mm_add_epi16(_mm_mullo_epi16(qx, _mm_set1_epi16(kVectorTableSize)), qy);
    // The table entries, lane by lane.
    __m128i both = _mm_setzero_si128();
    const auto lookup = [&](auto lane) {
        constexpr int kLane = decltype(lane)::value;
        const auto at = static_cast<std::size_t>(_mm_extract_epi16(index, kLane));
        both = _mm_insert_epi16(both, pairTable[at], kLane);
    };
    lookup(std::integral_constant<int, 0>{});
    lookup(std::integral_constant<int, 1>{});
    lookup(std::integral_constant<int, 2>{});
    lookup(std::integral_constant<int, 3>{});
    lookup(std::integral_constant<int, 4>{});
    lookup(std::integral_constant<int, 5>{});
    lookup(std::integral_constant<int, 6>{});
    lookup(std::integral_constant<int, 7>{});
    const __m128i looked = _mm_and_si128(both, _mm_set1_epi16(255));
    const __m128i angle = _mm_srli_epi16(both, 8);
    const __m128i distance = _mm_mullo_epi16(looked, scale);
    __m128i e = angle;
    e = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(e, sx), sx), _mm_and_si128(sx, _mm_set1_epi16(64)));
    e = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(e, sy), sy), _mm_and_si128(sy, _mm_set1_epi16(128)));
    const __m128i zero = _mm_cmpeq_epi16(_mm_or_si128(dx, dy), _mm_setzero_si128());
    const __m128i back = _mm_add_epi16(e, _mm_andnot_si128(zero, _mm_set1_epi16(64)));
    const __m128i bearingMask = _mm_set1_epi16(127);
    const __m128i rowBearing = _mm_and_si128(_mm_sub_epi16(e, da), bearingMask);
    const __m128i columnBearing = _mm_and_si128(_mm_sub_epi16(back, db), bearingMask);
    // Entries: distance in the low half, bearing above (polarEntry).
    const __m128i rowLow = _mm_unpacklo_epi16(distance, rowBearing);
    const __m128i rowHigh = _mm_unpackhi_epi16(distance, rowBearing);
    if (lanes == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + b), rowLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + b + 4), rowHigh);
    } else {
        // The last group of a row: entries past its end belong to the next.
        _mm_store_si128(reinterpret_cast<__m128i*>(&out.row[0]), rowLow);
        _mm_store_si128(reinterpret_cast<__m128i*>(&out.row[4]), rowHigh);
        std::memcpy(row + b, out.row.data(), static_cast<std::size_t>(lanes) * sizeof(PolarEntry));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(&out.column[0]), _mm_unpacklo_epi16(distance, columnBearing));
    _mm_store_si128(reinterpret_cast<__m128i*>(&out.column[4]), _mm_unpackhi_epi16(distance, columnBearing));
    if (!withKeys) {
        return;
    }
    // Slot keys (distance << 15) | (index << 7) | bearing: the low half
    // holds bit 0 of the distance, the index (below 140) and the bearing,
    // the high half the distance without its bit 0.
    const __m128i slotBearing = _mm_and_si128(_mm_sub_epi16(back, da), bearingMask);
    const __m128i opposite = _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(back, _mm_set1_epi16(64)), db), bearingMask);
    const __m128i distanceBit = _mm_slli_epi16(distance, 15);
    const __m128i high = _mm_srli_epi16(distance, 1);
    const __m128i bs = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    const __m128i lowA = _mm_or_si128(_mm_or_si128(distanceBit, _mm_slli_epi16(bs, 7)), slotBearing);
    const __m128i lowB = _mm_or_si128(_mm_or_si128(distanceBit, _mm_set1_epi16(static_cast<int16_t>(a << 7))), opposite);
    _mm_store_si128(reinterpret_cast<__m128i*>(&out.keyA[0]), _mm_unpacklo_epi16(lowA, high));
    _mm_store_si128(reinterpret_cast<__m128i*>(&out.keyA[4]), _mm_unpackhi_epi16(lowA, high));
    _mm_store_si128(reinterpret_cast<__m128i*>(&out.keyB[0]), _mm_unpacklo_epi16(lowB, high));
    _mm_store_si128(reinterpret_cast<__m128i*>(&out.keyB[4]), _mm_unpackhi_epi16(lowB, high));
}
#endif

}  // namespace

void markNearBoxes(MatchSide& side) {
    const int32_t n = side.count();
    // Positions as 16-bit columns, padded to whole groups of sixteen with a
    // position far from every minutia (template positions are -511..511).
    constexpr int16_t kFar = 16384;
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 16> xs;
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 16> ys;
    for (int32_t a = 0; a < n + 16; ++a) {
        const bool real = a < n;
        xs[static_cast<std::size_t>(a)] = real ? static_cast<int16_t>(side.nodes[static_cast<std::size_t>(a)].x) : kFar;
        ys[static_cast<std::size_t>(a)] = real ? static_cast<int16_t>(side.nodes[static_cast<std::size_t>(a)].y) : kFar;
    }
    for (int32_t a = 0; a < n; ++a) {
        std::array<uint64_t, 3>& box = side.nearBox[static_cast<std::size_t>(a)];
        box = {};
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        const __m128i xa = _mm_set1_epi16(xs[static_cast<std::size_t>(a)]);
        const __m128i ya = _mm_set1_epi16(ys[static_cast<std::size_t>(a)]);
        const __m128i limit = _mm_set1_epi16(150);
        const auto far = [&](int32_t b) {
            const __m128i dx = _mm_sub_epi16(xa, _mm_load_si128(reinterpret_cast<const __m128i*>(&xs[static_cast<std::size_t>(b)])));
            const __m128i dy = _mm_sub_epi16(ya, _mm_load_si128(reinterpret_cast<const __m128i*>(&ys[static_cast<std::size_t>(b)])));
            const __m128i adx = _mm_max_epi16(dx, _mm_sub_epi16(_mm_setzero_si128(), dx));
            const __m128i ady = _mm_max_epi16(dy, _mm_sub_epi16(_mm_setzero_si128(), dy));
            return _mm_or_si128(_mm_cmpgt_epi16(adx, limit), _mm_cmpgt_epi16(ady, limit));
        };
        for (int32_t b = 0; b < n; b += 16) {
            // One bit per lane: two groups' lanes narrowed to bytes.
            const uint32_t mask = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(far(b), far(b + 8)))) & 0xFFFFU;
            box[static_cast<std::size_t>(b >> 6)] |= static_cast<uint64_t>(mask) << (b & 63);
        }
#else
        for (int32_t b = 0; b < n; ++b) {
            const int32_t dx = xs[static_cast<std::size_t>(a)] - xs[static_cast<std::size_t>(b)];
            const int32_t dy = ys[static_cast<std::size_t>(a)] - ys[static_cast<std::size_t>(b)];
            const bool near = dx >= -150 && dx <= 150 && dy >= -150 && dy <= 150;
            box[static_cast<std::size_t>(b >> 6)] |= static_cast<uint64_t>(near) << (b & 63);
        }
#endif
    }
}

void buildNeighbourhoodsAndRelations(MatchSide& side, const XIndex& index, SlotLists* slots) {
    const int32_t n = side.count();
    MatchNodes& nodes = side.nodes;
    markNearBoxes(side);
    std::array<int32_t, kMaxMatchMinutiae> xs;
    std::array<int32_t, kMaxMatchMinutiae> ys;
    std::array<int32_t, kMaxMatchMinutiae> ds;
    std::array<std::array<uint32_t, kNeighbourSlotCount>, kMaxMatchMinutiae> keys;
    for (int32_t a = 0; a < n; ++a) {
        const MatchNode& na = nodes[static_cast<std::size_t>(a)];
        xs[static_cast<std::size_t>(a)] = na.x;
        ys[static_cast<std::size_t>(a)] = na.y;
        ds[static_cast<std::size_t>(a)] = na.direction;
        keys[static_cast<std::size_t>(a)].fill(kEmptySlotKey);
    }
    PolarEntry* const polar = side.polar.data();
    [[maybe_unused]] const uint8_t* const distanceTable = distanceTableData().data();
    [[maybe_unused]] const uint8_t* const bearingTable = arcTangentTableData().data();
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    const uint16_t* const pairTable = vectorPairTable().data();
    SideColumns cols;
    for (int32_t a = 0; a < n + 8; ++a) {
        const bool real = a < n;
        const auto at = static_cast<std::size_t>(a);
        cols.x[at] = real ? static_cast<int16_t>(xs[at]) : int16_t{0};
        cols.y[at] = real ? static_cast<int16_t>(ys[at]) : int16_t{0};
        cols.direction[at] = real ? static_cast<int16_t>(ds[at]) : int16_t{0};
    }
#endif
    for (int32_t a = 0; a < n; ++a) {
        const int32_t xa = xs[static_cast<std::size_t>(a)];
        [[maybe_unused]] const int32_t ya = ys[static_cast<std::size_t>(a)];
        const int32_t da = ds[static_cast<std::size_t>(a)];
        std::array<uint32_t, kNeighbourSlotCount>& keysA = keys[static_cast<std::size_t>(a)];
        // Row a (a seen from each b ... ) and column a, from the diagonal on.
        PolarEntry* row = polar + static_cast<std::ptrdiff_t>(a) * n;
        row[a] = PolarEntry{0, static_cast<uint8_t>((16 - da) & 127), 0};
        // Pairs up to b = slotEnd also give neighbour slots (x of b at least
        // x of a - 220 in the position index).
        const int32_t slotEnd = std::min(lastIndexAtLeast(index, xa - 220), n - 1);
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        RelationGroup group;
        for (int32_t b = a + 1; b < n; b += 8) {
            const int32_t lanes = std::min(8, n - b);
            const int32_t slotLanes = std::clamp(slotEnd + 1 - b, 0, lanes);
            relationGroup(cols, a, b, pairTable, row, lanes, slotLanes > 0, group);
            // Column a of rows b, b + 1, ...: one row length apart; the
            // lanes up to slotLanes give slot keys as well.
            PolarEntry* column = polar + static_cast<std::ptrdiff_t>(b) * n + a;
            int32_t j = 0;
            for (; j < slotLanes; ++j) {
                std::memcpy(column, &group.column[static_cast<std::size_t>(j)], sizeof(PolarEntry));
                column += n;
                const uint32_t keyA = group.keyA[static_cast<std::size_t>(j)];
                uint32_t& slotA = keysA[(keyA >> 4) & 7U];
                slotA = std::min(slotA, keyA);
                const uint32_t keyB = group.keyB[static_cast<std::size_t>(j)];
                uint32_t& slotB = keys[static_cast<std::size_t>(b + j)][(keyB >> 4) & 7U];
                slotB = std::min(slotB, keyB);
            }
            for (; j < lanes; ++j) {
                std::memcpy(column, &group.column[static_cast<std::size_t>(j)], sizeof(PolarEntry));
                column += n;
            }
        }
#else
        PolarEntry* column = polar + static_cast<std::ptrdiff_t>(a) * n + a;
        const auto visit = [&](int32_t b, auto withSlots) {
            const int32_t db = ds[static_cast<std::size_t>(b)];
            const int32_t dx = xa - xs[static_cast<std::size_t>(b)];
            const int32_t dy = ya - ys[static_cast<std::size_t>(b)];
            // Signs as masks (all ones when negative): the quadrant steps
            // below without branches, which would follow no pattern.
            const int32_t sx = dx >> 31;
            const int32_t sy = dy >> 31;
            const VectorPolar v = offsetLookup(static_cast<uint32_t>((dx ^ sx) - sx),
                                               static_cast<uint32_t>((dy ^ sy) - sy), distanceTable, bearingTable);
            // Angle of a - b (64 - e for negative dx, then 128 - e for
            // negative dy); b - a points half a turn further, except the
            // zero vector, whose angle is the table's [0][0] either way.
            int32_t e = v.bearing;
            e = ((e ^ sx) - sx) + (sx & 64);
            e = ((e ^ sy) - sy) + (sy & 128);
            const int32_t back = e + (static_cast<int32_t>((dx | dy) != 0) << 6);
            const auto distance = static_cast<uint32_t>(v.distance);
            column += n;
            row[b] = polarEntry(distance, static_cast<uint32_t>(e - da) & 127U);
            *column = polarEntry(distance, static_cast<uint32_t>(back - db) & 127U);
            if constexpr (decltype(withSlots)::value) {
                // b seen from a, and a seen from b (the opposite bearing in
                // b's frame).
                const auto dist = static_cast<uint32_t>(v.distance);
                const uint32_t bearing = static_cast<uint32_t>(back - da) & 127U;
                const uint32_t opposite = static_cast<uint32_t>(back + 64 - db) & 127U;
                uint32_t& slotA = keysA[bearing >> 4];
                slotA = std::min(slotA, slotKey(dist, b, bearing));
                uint32_t& slotB = keys[static_cast<std::size_t>(b)][opposite >> 4];
                slotB = std::min(slotB, slotKey(dist, a, opposite));
            }
        };
        int32_t b = a + 1;
        for (; b <= slotEnd; ++b) {
            visit(b, std::true_type{});
        }
        for (; b < n; ++b) {
            visit(b, std::false_type{});
        }
#endif
    }
    for (int32_t a = 0; a < n; ++a) {
        MatchNode& na = nodes[static_cast<std::size_t>(a)];
        for (std::size_t k = 0; k < kNeighbourSlotCount; ++k) {
            const uint32_t key = keys[static_cast<std::size_t>(a)][k];
            NeighbourSlot& slot = na.neighbours[k];
            if (key == kEmptySlotKey) {
                slot = kEmptySlot;
                continue;
            }
            const auto partner = static_cast<uint8_t>((key >> 7) & 255U);
            slot.index = partner;
            slot.angle = static_cast<uint8_t>(key & 127U);
            slot.distance = key >> 15;
            slot.relativeDirection = wrapHalfTurn(ds[partner] - ds[static_cast<std::size_t>(a)]);
            if (slots != nullptr) {
                slots->add(k, a, slot.distance, slot.relativeDirection, slot.angle);
            }
        }
    }
}

}  // namespace brellin
