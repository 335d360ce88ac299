#include "match/x_index.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace brellin {
namespace {

// Entries [from, to) set to value.
void fillEntries(int32_t* from, int32_t* to, int32_t value) {
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    const __m128i v = _mm_set1_epi32(value);
    for (; to - from >= 4; from += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(from), v);
    }
#endif
    std::fill(from, to, value);
}

}  // namespace

void buildXIndex(const DecodedHeader& header, const MatchNodes& nodes, XIndex& index) {
    const int32_t size = 2 * header.centreX;
    index.size = size;
    index.count = header.minutiaCount;
    index.centreX = header.centreX;
    // Each minutia at its clamped position (a later one at the same
    // position replaces an earlier one); every other position takes the
    // entry of the nearest taken position above it, 0 above the last. The
    // taken positions are kept as bits, and the runs between them filled.
    std::array<uint64_t, kXIndexRoom / 64> taken{};
    for (int32_t i = 0; i < header.minutiaCount; ++i) {
        int32_t p = nodes[static_cast<std::size_t>(i)].x + header.centreX;
        if (p < 0) {
            p = 0;
        } else if (p > size - 1) {
            p = size - 1;
        }
        index.entries[static_cast<std::size_t>(p)] = i;
        taken[static_cast<std::size_t>(p >> 6)] |= uint64_t{1} << (p & 63);
    }
    int32_t* const entries = index.entries.data();
    int32_t carry = 0;
    int32_t end = size;  // positions from here on are filled
    for (int32_t word = (size - 1) >> 6; word >= 0; --word) {
        for (uint64_t bits = taken[static_cast<std::size_t>(word)]; bits != 0;) {
            const int32_t bit = 63 - __builtin_clzll(bits);
            const int32_t p = word * 64 + bit;
            fillEntries(entries + p + 1, entries + end, carry);
            carry = entries[p];
            end = p;
            bits &= ~(uint64_t{1} << bit);
        }
    }
    fillEntries(entries, entries + end, carry);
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
