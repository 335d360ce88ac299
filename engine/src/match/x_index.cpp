#include "match/x_index.h"

namespace brellin {

void buildXIndex(const DecodedHeader& header, const MatchNodes& nodes, XIndex& index) {
    const int32_t size = 2 * header.centreX;
    index.size = size;
    index.count = header.minutiaCount;
    index.centreX = header.centreX;
    for (int32_t p = 0; p < size; ++p) {
        index.entries[static_cast<std::size_t>(p)] = -1;
    }
    for (int32_t i = 0; i < header.minutiaCount; ++i) {
        int32_t p = nodes[static_cast<std::size_t>(i)].x + header.centreX;
        if (p < 0) {
            p = 0;
        } else if (p > size - 1) {
            p = size - 1;
        }
        index.entries[static_cast<std::size_t>(p)] = i;
    }
    int32_t carry = 0;
    for (int32_t p = size - 1; p >= 0; --p) {
        int32_t& e = index.entries[static_cast<std::size_t>(p)];
        if (e == -1) {
            e = carry;
        }
        carry = e;
    }
}

int32_t lastIndexAtLeast(const XIndex& index, int32_t v) {
    const int32_t p = v + index.centreX;
    if (p < 0) {
        return index.count - 1;
    }
    if (p > index.size - 1) {
        return index.entries[static_cast<std::size_t>(index.size - 1)];
    }
    return index.entries[static_cast<std::size_t>(p)];
}

int32_t firstIndexFrom(const XIndex& index, int32_t v) {
    const int32_t p = v + index.centreX;
    if (p < 0) {
        return index.entries[0];
    }
    if (p > index.size - 1) {
        return 0;
    }
    const int32_t here = index.entries[static_cast<std::size_t>(p)];
    for (int32_t q = p + 1; q <= index.size - 2; ++q) {
        if (index.entries[static_cast<std::size_t>(q)] != here) {
            return index.entries[static_cast<std::size_t>(q)];
        }
    }
    return here;
}

}  // namespace brellin
