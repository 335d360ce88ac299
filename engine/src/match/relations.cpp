#include "match/relations.h"

namespace brellin {

void buildRelations(MatchSide& side) {
    const int32_t n = side.count();
    for (int32_t a = 0; a < n; ++a) {
        side.nearBox[static_cast<std::size_t>(a)] = {};
    }
    for (int32_t a = 0; a < n; ++a) {
        const MatchNode& na = side.nodes[static_cast<std::size_t>(a)];
        markNearBox(side, a, a);
        side.polarRow(a)[a] =
            PolarEntry{0, static_cast<uint8_t>((16 - na.direction) & 127), 0};
        for (int32_t b = a + 1; b < n; ++b) {
            const MatchNode& nb = side.nodes[static_cast<std::size_t>(b)];
            const int32_t dx = na.x - nb.x;
            const int32_t dy = na.y - nb.y;
            const VectorPolar v = vectorLookup(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            if (dx >= -150 && dx <= 150 && dy >= -150 && dy <= 150) {
                markNearBox(side, a, b);
                markNearBox(side, b, a);
            }
            // Absolute angle of a - b (mod 128); the bearing from a direction
            // n is that angle minus n, brought into 0..127.
            int32_t e = v.bearing;
            e = dx < 0 ? 64 - e : e;
            e = dy < 0 ? 128 - e : e;
            // The opposite vector points half a turn further, except the zero
            // vector, whose angle is the table's [0][0] either way.
            const int32_t back = (dx == 0 && dy == 0) ? e : e + 64;
            const auto distance = static_cast<int16_t>(v.distance);
            side.polarRow(a)[b] =
                PolarEntry{distance, static_cast<uint8_t>((e - na.direction) & 127), 0};
            side.polarRow(b)[a] =
                PolarEntry{distance, static_cast<uint8_t>((back - nb.direction) & 127), 0};
        }
    }
}

}  // namespace brellin
