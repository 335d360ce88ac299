#include "match/neighbourhoods.h"

#include "match/x_index.h"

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

void buildNeighbourhoodsAndRelations(MatchSide& side, const XIndex& index) {
    const int32_t n = side.count();
    MatchNodes& nodes = side.nodes;
    for (int32_t a = 0; a < n; ++a) {
        side.nearBox[static_cast<std::size_t>(a)] = {};
    }
    for (int32_t a = 0; a < n; ++a) {
        MatchNode& na = nodes[static_cast<std::size_t>(a)];
        markNearBox(side, a, a);
        const int32_t da = na.direction;
        PolarEntry* row = side.polarRow(a);
        row[a] = PolarEntry{0, static_cast<uint8_t>((16 - da) & 127), 0};
        const int32_t end = lastIndexAtLeast(index, na.x - 220);
        for (int32_t b = a + 1; b < n; ++b) {
            MatchNode& nb = nodes[static_cast<std::size_t>(b)];
            const int32_t db = nb.direction;
            const int32_t dx = na.x - nb.x;
            const int32_t dy = na.y - nb.y;
            const VectorPolar v = vectorLookupNear(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            if (dx >= -150 && dx <= 150 && dy >= -150 && dy <= 150) {
                markNearBox(side, a, b);
                markNearBox(side, b, a);
            }
            // Angle of a - b; b - a points half a turn further, except the
            // zero vector, whose angle is the table's [0][0] either way.
            int32_t e = v.bearing;
            e = dx < 0 ? 64 - e : e;
            e = dy < 0 ? 128 - e : e;
            const int32_t back = (dx == 0 && dy == 0) ? e : e + 64;
            const auto distance = static_cast<int16_t>(v.distance);
            row[b] = PolarEntry{distance, static_cast<uint8_t>((e - da) & 127), 0};
            side.polarRow(b)[a] =
                PolarEntry{distance, static_cast<uint8_t>((back - db) & 127), 0};
            if (b > end) {
                continue;
            }
            // Neighbour slots, in buildNeighbourhoods' order: b seen from a
            // (the bearing of b - a in a's frame), then a seen from b.
            const auto dist = static_cast<uint32_t>(v.distance);
            const uint32_t bearing = static_cast<uint32_t>(back - da) & 127U;
            NeighbourSlot& slot = na.neighbours[bearing >> 4];
            if (dist < slot.distance) {
                slot.index = static_cast<uint8_t>(b);
                slot.angle = static_cast<uint8_t>(bearing);
                slot.distance = dist;
                slot.relativeDirection = wrapHalfTurn(db - da);
            }
            // Never negative, so the remainder is the low seven bits.
            const uint32_t opposite = static_cast<uint32_t>(static_cast<int32_t>(bearing) + (da - db) + 192) & 127U;
            NeighbourSlot& backSlot = nb.neighbours[opposite >> 4];
            if (dist < backSlot.distance) {
                backSlot.index = static_cast<uint8_t>(a);
                backSlot.angle = static_cast<uint8_t>(opposite);
                backSlot.distance = dist;
                backSlot.relativeDirection = wrapHalfTurn(da - db);
            }
        }
    }
}

}  // namespace brellin
