/*
 * Grows the one-way matching outward from pairs already made: each paired probe minutia offers,
 * per neighbour slot, the other-side minutia its neighbour should pair with, and the proposal is
 * rated against the nearest paired neighbours before it is accepted. claimPartner settles clashes
 * over the proposed partner, scoreWithSupporting rates the proposal from direction, distance and
 * bearing agreement, and propagatePairs repeats this in passes, copying each new pair's neighbour
 * matches so later passes reach further. The supporting pairs are a snapshot of the pair lists,
 * gathered again only after those lists change.
 */
#include "match/propagation.h"

#include <algorithm>
#include <cstdlib>

#include "match/neighbour_support.h"

namespace brellin {

namespace {

// claimPartner, counting in unpaired the pairs it unpairs (also when it
// refuses after some).
bool claimPartnerCounting(PairLists& pairs, int32_t probeCount, int32_t i, int32_t b, int32_t v, int32_t& unpaired) {
    // Unpairs as it goes: if a refusing holder comes after accepted ones, the earlier unpairs
    // remain and are counted.
    for (int32_t k = 0; k < probeCount; ++k) {
        PairList& kl = pairs[static_cast<std::size_t>(k)];
        if (k == i || kl.count < 1 || kl.first().partner != b) {
            continue;
        }
        // Only pairs made by propagation can be taken over, and only with a value at least their
        // score; a tie goes to the claim.
        if (kl.state != kPropagationTriedOnce || kl.first().score > v) {
            return false;
        }
        kl.count = 0;
        kl.state = kPropagationNeverTried;
        ++unpaired;
    }
    return true;
}

// scorePropagatedPair with the supporting pairs as the pair lists are now.
int32_t scoreWithSupporting(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                            const SupportingPairs& supporting, PairLists& pairs, int32_t a, int32_t b) {
    const SupportNeighbours neighbours = nearestPairedNeighbours(probe, supporting, a, b);
    // A proposal needs a paired neighbour within 50 of a; an empty list also rejects it.
    if (neighbours.size == 0 || neighbours.entries[0].distance > 50) {
        return 0;
    }
    const MatchNode& pa = probe.nodes[static_cast<std::size_t>(a)];
    const MatchNode& ob = other.nodes[static_cast<std::size_t>(b)];
    int32_t count = 0;
    int32_t sum = 0;
    for (int32_t m = 0; m < neighbours.size; ++m) {
        const SupportNeighbour& e = neighbours.entries[static_cast<std::size_t>(m)];
        const MatchNode& pk = probe.nodes[static_cast<std::size_t>(e.k)];
        const MatchNode& olk = other.nodes[static_cast<std::size_t>(e.partner)];
        // The nearest neighbour has to agree: its failure ends the list.
        const int32_t w = std::abs(wrapHalfTurn(wrapHalfTurn(pa.direction - pk.direction) -
                                                wrapHalfTurn(ob.direction - olk.direction)));
        // w is how far the direction of a relative to k differs from that of b relative to k's
        // partner, wrapped to a half turn; over 10 fails.
        if (w > 10) {
            if (m == 0) {
                break;
            }
            continue;
        }
        const VectorPolar va = probe.polarOf(a, e.k);
        const VectorPolar vb = other.polarOf(b, e.partner);
        const int32_t t = std::min(toleranceFor(tables, va.distance), 35);
        const int32_t dd = std::abs(va.distance - vb.distance);
        if (dd > t) {
            if (m == 0) {
                break;
            }
            continue;
        }
        const int32_t bd = std::abs(wrapHalfTurn(va.bearing - vb.bearing));
        if (bd > (va.distance <= 30 ? 9 : 8)) {
            if (m == 0) {
                break;
            }
            continue;
        }
        const int32_t points = pairSimilarity(w, bd, dd);
        // A zero similarity is skipped without ending the list, even for the nearest entry.
        if (points == 0) {
            continue;
        }
        ++count;
        sum += points;
    }
    if (count < 3) {
        return 0;
    }
    // Rounds 3.33 times sum / 4 to the nearest unit, about sum / 1.2: sum 60 gives (19980 / 4 +
    // 50) / 100 = 50.
    int32_t pct = (333 * sum / 4 + 50) / 100;
    if (pct < 20) {
        return 0;
    }
    pct = std::min(pct, 100);
    // Written into a's first candidate even while a's list has count 0: propagatePairs clears this
    // candidate before the call and completes it after.
    PairCandidate& cand = pairs[static_cast<std::size_t>(a)].first();
    cand.supportCount = static_cast<uint8_t>(count);
    cand.altScore = sum;
    cand.percentScore = pct;
    // The raw sum is returned, not the percentage; propagatePairs stores it as the pair's score.
    return sum;
}

}  // namespace

bool claimPartner(PairLists& pairs, int32_t probeCount, int32_t i, int32_t b, int32_t v) {
    int32_t unpaired = 0;
    return claimPartnerCounting(pairs, probeCount, i, b, v, unpaired);
}

int32_t scorePropagatedPair(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                            PairLists& pairs, int32_t a, int32_t b) {
    // Gathers the supporting pairs afresh on each call, unlike propagatePairs, which reuses them
    // while the lists are unchanged.
    return scoreWithSupporting(tables, probe, other, gatherSupportingPairs(pairs, probe.count()), pairs, a, b);
}

void propagatePairs(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                    PairLists& pairs) {
    const int32_t np = probe.count();
    const int32_t no = other.count();
    // The supporting pairs change only when a pair is made or unpaired or
    // a paired minutia's score changes: gathered again only then.
    SupportingPairs supporting;
    bool stale = true;
    for (int32_t pass = 0; pass < 5; ++pass) {
        int32_t added = 0;
        for (int32_t i = 0; i < np; ++i) {
            PairList& il = pairs[static_cast<std::size_t>(i)];
            if (il.count < 1) {
                continue;
            }
            // Only the first candidate of a paired list is kept from here on.
            il.count = 1;
            const MatchNode& pi = probe.nodes[static_cast<std::size_t>(i)];
            for (std::size_t s = 0; s < kNeighbourSlotCount; ++s) {
                const int32_t v = il.first().neighbourScores[s];
                if (v <= 0) {
                    continue;
                }
                const int32_t a = pi.neighbours[s].index;
                // Indices at or past the counts mark slots with no neighbour or no partner.
                if (a >= np) {
                    continue;
                }
                const int32_t b = il.first().neighbourPartners[s];
                if (b >= no) {
                    continue;
                }
                PairList& al = pairs[static_cast<std::size_t>(a)];
                if (al.count >= 1) {
                    if (al.first().partner == b) {
                        if (v > al.first().score) {
                            al.first().score = v;
                            stale = true;
                        }
                    } else {
                        // a already holds another partner: the slot's value drops to 1, so a later
                        // claim through it loses to every pair scored above 1.
                        il.first().neighbourScores[s] = 1;
                    }
                    continue;
                }
                if (al.state == kPropagationGivenUp) {
                    continue;
                }
                int32_t unpaired = 0;
                const bool claimed = claimPartnerCounting(pairs, np, i, b, v, unpaired);
                // Unpairs made by the claim change the supporting pairs, and they stand even when
                // the claim is refused or the scoring then fails.
                stale = stale || unpaired > 0;
                if (!claimed) {
                    continue;
                }
                // Clears a's first candidate so neighbour entries of an earlier pairing do not
                // carry into the new one.
                al.first() = PairCandidate{};
                if (stale) {
                    supporting = gatherSupportingPairs(pairs, np);
                    stale = false;
                }
                const int32_t h = scoreWithSupporting(tables, probe, other, supporting, pairs, a, b);
                if (h == 0) {
                    // A first failure moves never tried to tried once, a second to given up, after
                    // which a is no longer proposed.
                    al.state = al.state == kPropagationTriedOnce ? kPropagationGivenUp : kPropagationTriedOnce;
                    continue;
                }
                const MatchNode& pa = probe.nodes[static_cast<std::size_t>(a)];
                const MatchNode& ob = other.nodes[static_cast<std::size_t>(b)];
                // Copies the neighbour matches of the new pair: for each slot t of a whose
                // neighbour c is paired, c's partner is looked for in b's slots t-1, t and t+1
                // (wrapping, so t = 0 also checks slot 7); if found, its partner and score fill
                // a's slot t, letting later passes propagate from a.
                for (int32_t t = 0; t < kNeighbourSlotCount; ++t) {
                    const int32_t c = pa.neighbours[static_cast<std::size_t>(t)].index;
                    if (c >= np || pairs[static_cast<std::size_t>(c)].count < 1) {
                        continue;
                    }
                    const PairCandidate& cc = pairs[static_cast<std::size_t>(c)].first();
                    for (int32_t step = -1; step <= 1; ++step) {
                        const std::size_t m = static_cast<std::size_t>((t + step + 8) % 8);
                        if (ob.neighbours[m].index == cc.partner) {
                            al.first().neighbourPartners[static_cast<std::size_t>(t)] = cc.partner;
                            al.first().neighbourScores[static_cast<std::size_t>(t)] = cc.score;
                            break;
                        }
                    }
                }
                // The score is the support sum; state tried once marks the pair as propagated, so
                // a claim with at least this value can later take b from it.
                al.first().score = h;
                al.first().partner = static_cast<uint8_t>(b);
                al.count = 1;
                al.state = kPropagationTriedOnce;
                stale = true;
                ++added;
            }
        }
        if (added == 0) {
            break;
        }
    }
}

}  // namespace brellin
