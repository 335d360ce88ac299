/*
 * Two late filters over the probe's pair lists, each acting only on the first candidate of a list.
 * filterPairs unpairs candidates below a minimum score and, among probe minutiae sharing a
 * partner, gives the weaker score 1, which a later visit unpairs when the minimum is above 1.
 * dropIsolatedPairs then unpairs minutiae with too few paired minutiae reachable through the
 * probe's neighbour slots. Both change the lists in place, so the order of visits affects the
 * result.
 */
#include "match/pair_filters.h"

#include <array>

namespace brellin {

void filterPairs(PairLists& pairs, int32_t probeCount, int32_t minimum) {
    // holders[p]: how many lists have p as their first partner (partners do
    // not change here). A list whose partner no other list holds meets no
    // conflict: its search is skipped.
    std::array<uint8_t, 256> holders{};
    for (int32_t j = 0; j < probeCount; ++j) {
        const PairList& jl = pairs[static_cast<std::size_t>(j)];
        if (jl.count >= 1) {
            ++holders[jl.first().partner];
        }
    }
    // Marking changes scores, not holders: a marked list is unpaired, and holders updated, only
    // when it is next visited. Example: lists 2 and 5 hold partner 7 with 40 and 60; at j = 2 list
    // 2 gets 1, at j = 5 it gets 1 again, and next pass list 2 is unpaired, leaving holders[7] at
    // 1.
    for (int32_t pass = 0; pass < 10; ++pass) {
        bool changed = false;
        for (int32_t j = 0; j < probeCount; ++j) {
            PairList& jl = pairs[static_cast<std::size_t>(j)];
            if (jl.count < 1) {
                continue;
            }
            if (jl.first().score < minimum) {
                jl.count = 0;
                --holders[jl.first().partner];
                continue;
            }
            if (holders[jl.first().partner] < 2) {
                continue;
            }
            for (int32_t k = 0; k < probeCount; ++k) {
                PairList& kl = pairs[static_cast<std::size_t>(k)];
                if (k == j || kl.count < 1 || kl.first().partner != jl.first().partner) {
                    continue;
                }
                if (jl.first().score < kl.first().score) {
                    jl.first().score = 1;
                    changed = true;
                    break;
                }
                // On equal scores j keeps the partner, and the sweep goes on marking other holders
                // until a stronger one is met.
                kl.first().score = 1;
            }
        }
        if (!changed) {
            break;
        }
    }
}

int32_t dropIsolatedPairs(const MatchSide& probe, PairLists& pairs) {
    const int32_t n = probe.count();
    // Slot indices at or past the count are treated as unpaired.
    const auto paired = [&pairs, n](int32_t m) {
        return m < n && pairs[static_cast<std::size_t>(m)].count >= 1;
    };
    for (int32_t k = 0; k < n; ++k) {
        if (!paired(k)) {
            continue;
        }
        // found counts paired minutiae met along chains k, a, b, c of up to three neighbour links,
        // each chain skipping its own earlier members; it stops at three, and a minutia reached by
        // two chains counts twice.
        int32_t found = 0;
        for (const NeighbourSlot& sa : probe.nodes[static_cast<std::size_t>(k)].neighbours) {
            const int32_t a = sa.index;
            if (found >= 3) {
                break;
            }
            if (a == k || !paired(a)) {
                continue;
            }
            ++found;
            for (const NeighbourSlot& sb : probe.nodes[static_cast<std::size_t>(a)].neighbours) {
                const int32_t b = sb.index;
                if (found >= 3) {
                    break;
                }
                if (b == k || b == a || !paired(b)) {
                    continue;
                }
                ++found;
                for (const NeighbourSlot& sc : probe.nodes[static_cast<std::size_t>(b)].neighbours) {
                    const int32_t c = sc.index;
                    if (found >= 3) {
                        break;
                    }
                    if (c == k || c == a || c == b || !paired(c)) {
                        continue;
                    }
                    ++found;
                }
            }
        }
        if (found < 3) {
            // Unpairing is in place: minutiae checked after k no longer count k.
            pairs[static_cast<std::size_t>(k)].count = 0;
        }
    }
    int32_t left = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (paired(k)) {
            ++left;
        }
    }
    return left;
}

}  // namespace brellin
