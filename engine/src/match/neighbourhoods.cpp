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

}  // namespace brellin
