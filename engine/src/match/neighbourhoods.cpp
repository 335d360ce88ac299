#include "match/neighbourhoods.h"

#include "match/x_index.h"

#include <algorithm>
#include <bit>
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

// A candidate for a neighbour slot as one number: distance, then index,
// then bearing. Offsets of two template minutiae are below 1024, so the
// distance is below 2^17. The slot keeps the smallest: the nearest, and of
// equally near ones the lowest index, which buildNeighbourhoods' order of
// visits meets first.
constexpr uint32_t slotKey(uint32_t distance, int32_t index, uint32_t bearing) {
    return (distance << 15) | (static_cast<uint32_t>(index) << 7) | bearing;
}
constexpr uint32_t kEmptySlotKey = UINT32_MAX;

// vectorLookupNear(a, b) for 0 <= a, b < 1024 (offsets of two template
// minutiae) in one sequence without branches: within the tables the scale
// is 1. floor(u / s) = (u * ceil(2^21 / s)) >> 21 for u < 1024, s <= 7.
constexpr std::array<uint32_t, 8> kScaleReciprocal = {0, 2097152, 1048576, 699051, 524288, 419431, 349526, 299594};

inline VectorPolar offsetLookup(uint32_t a, uint32_t b, const uint8_t* distance, const uint8_t* bearing) {
    constexpr uint32_t n = kVectorTableSize;
    const uint32_t s = std::max(a, b) / n + 1;  // the larger of a / n + 1 and b / n + 1
    const uint32_t r = kScaleReciprocal[s];
    const std::size_t at = static_cast<std::size_t>((a * r) >> 21) * n + ((b * r) >> 21);
    return {static_cast<int32_t>(s * distance[at]), bearing[at]};
}

// A relation entry as one 32-bit store.
inline PolarEntry polarEntry(uint32_t distance, uint32_t bearing) {
    static_assert(sizeof(PolarEntry) == sizeof(uint32_t));
    if constexpr (std::endian::native == std::endian::little) {
        return std::bit_cast<PolarEntry>((distance & 0xFFFFU) | (bearing << 16));
    } else {
        return PolarEntry{static_cast<int16_t>(distance), static_cast<uint8_t>(bearing), 0};
    }
}

}  // namespace

void markNearBoxes(MatchSide& side) {
    const int32_t n = side.count();
    // Positions as 16-bit columns, padded to whole groups of eight with a
    // position far from every minutia (template positions are -511..511).
    constexpr int16_t kFar = 16384;
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 8> xs;
    alignas(16) std::array<int16_t, kMaxMatchMinutiae + 8> ys;
    for (int32_t a = 0; a < n + 8; ++a) {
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
        for (int32_t b = 0; b < n; b += 8) {
            const __m128i dx = _mm_sub_epi16(xa, _mm_load_si128(reinterpret_cast<const __m128i*>(&xs[static_cast<std::size_t>(b)])));
            const __m128i dy = _mm_sub_epi16(ya, _mm_load_si128(reinterpret_cast<const __m128i*>(&ys[static_cast<std::size_t>(b)])));
            const __m128i adx = _mm_max_epi16(dx, _mm_sub_epi16(_mm_setzero_si128(), dx));
            const __m128i ady = _mm_max_epi16(dy, _mm_sub_epi16(_mm_setzero_si128(), dy));
            const __m128i far = _mm_or_si128(_mm_cmpgt_epi16(adx, limit), _mm_cmpgt_epi16(ady, limit));
            // One bit per lane: the lanes narrowed to bytes.
            const uint32_t mask = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(far, far))) & 0xFFU;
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

void buildNeighbourhoodsAndRelations(MatchSide& side, const XIndex& index) {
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
    const uint8_t* const distanceTable = distanceTableData().data();
    const uint8_t* const bearingTable = arcTangentTableData().data();
    for (int32_t a = 0; a < n; ++a) {
        const int32_t xa = xs[static_cast<std::size_t>(a)];
        const int32_t ya = ys[static_cast<std::size_t>(a)];
        const int32_t da = ds[static_cast<std::size_t>(a)];
        std::array<uint32_t, kNeighbourSlotCount>& keysA = keys[static_cast<std::size_t>(a)];
        // Row a (a seen from each b ... ) and column a, from the diagonal on.
        PolarEntry* row = polar + static_cast<std::ptrdiff_t>(a) * n;
        PolarEntry* column = polar + static_cast<std::ptrdiff_t>(a) * n + a;
        row[a] = PolarEntry{0, static_cast<uint8_t>((16 - da) & 127), 0};
        // Pairs up to b = slotEnd also give neighbour slots (x of b at least
        // x of a - 220 in the position index).
        const int32_t slotEnd = std::min(lastIndexAtLeast(index, xa - 220), n - 1);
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
        }
    }
}

}  // namespace brellin
