#include "match/seed_pair.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace brellin {
namespace {

constexpr int32_t kMinimumScore = 10;
constexpr int32_t kMaxOffset = 150;

}  // namespace

Relation relationOf(const MatchNode& a, const MatchNode& b) {
    const VectorPolar v = polarInFrame(a.x - b.x, a.y - b.y, a.direction);
    return Relation{v.bearing, v.distance, wrapHalfTurn(a.direction - b.direction)};
}

SeedPair findSeedPair(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                      PairLists& pairs) {
    const int32_t n = probe.count();
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        for (int32_t c = 0; c < list.count; ++c) {
            list.candidates[static_cast<std::size_t>(c)].supportCount = 0;
            list.candidates[static_cast<std::size_t>(c)].altScore = 0;
        }
    }
    SeedPair seed;
    int32_t best = 0;
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        const MatchNode& pi = probe.nodes[static_cast<std::size_t>(i)];
        for (int32_t c = 0; c < list.count; ++c) {
            PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
            if (cand.score < kMinimumScore) {
                continue;
            }
            const MatchNode& ol = other.nodes[cand.partner];
            int32_t count = 0;
            int32_t support = 0;
            for (int32_t k = 0; k < n; ++k) {
                const PairList& kl = pairs[static_cast<std::size_t>(k)];
                if (k == i || kl.count < 1) {
                    continue;
                }
                const MatchNode& pk = probe.nodes[static_cast<std::size_t>(k)];
                if (std::abs(pi.x - pk.x) > kMaxOffset || std::abs(pi.y - pk.y) > kMaxOffset) {
                    continue;
                }
                const Relation a = relationOf(pi, pk);
                const int32_t t = std::min(toleranceFor(tables, a.distance), 30);
                const int32_t bearingTolerance = angleTolerance(a.distance, t);
                int32_t bestPoints = 0;
                for (int32_t c2 = 0; c2 < kl.count; ++c2) {
                    const PairCandidate& kc = kl.candidates[static_cast<std::size_t>(c2)];
                    if (kc.score < kMinimumScore || kc.partner == cand.partner) {
                        continue;
                    }
                    const MatchNode& ol2 = other.nodes[kc.partner];
                    const int32_t w = wrapHalfTurn(a.rotation - wrapHalfTurn(ol.direction - ol2.direction));
                    if (std::abs(w) > 8) {
                        continue;
                    }
                    const Relation b = relationOf(ol, ol2);
                    const int32_t bearingDiff = std::abs(wrapHalfTurn(a.bearing - b.bearing));
                    const int32_t distanceDiff = std::abs(a.distance - b.distance);
                    if (bearingDiff > bearingTolerance || distanceDiff > t) {
                        continue;
                    }
                    const int32_t points = pairSimilarity(std::abs(w), bearingDiff, distanceDiff);
                    bestPoints = std::max(bestPoints, points);
                }
                if (bestPoints > 0) {
                    ++count;
                    support += bestPoints;
                }
            }
            cand.supportCount = static_cast<uint8_t>(count);
            cand.altScore = support;
            if (support > best) {
                best = support;
                seed.candidate = cand;
                seed.probeIndex = static_cast<uint8_t>(i);
                seed.position = static_cast<uint8_t>(c);
            }
        }
    }
    return seed;
}

void swapScores(PairLists& pairs, int32_t probeCount) {
    for (int32_t i = 0; i < probeCount; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        for (int32_t c = 0; c < list.count; ++c) {
            PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
            std::swap(cand.score, cand.altScore);
        }
    }
}

void pruneAgainstSeed(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                      const SeedPair& seed, int32_t rotationTolerance, PairLists& pairs) {
    const MatchNode& is = probe.nodes[seed.probeIndex];
    const uint8_t ls = seed.candidate.partner;
    const MatchNode& ols = other.nodes[ls];
    for (int32_t k = 0; k < probe.count(); ++k) {
        PairList& list = pairs[static_cast<std::size_t>(k)];
        if (k == seed.probeIndex || list.count < 1) {
            continue;
        }
        Relation a = relationOf(is, probe.nodes[static_cast<std::size_t>(k)]);
        a.distance = std::min(a.distance, 720);
        const int32_t t = std::min(toleranceFor(tables, a.distance), 30);
        const int32_t bearingTolerance = angleTolerance(a.distance, t);
        for (int32_t c = 0; c < list.count; ++c) {
            PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
            bool clear = cand.score < kMinimumScore || cand.partner == ls;
            if (!clear) {
                const MatchNode& op = other.nodes[cand.partner];
                clear = std::abs(wrapHalfTurn(a.rotation - wrapHalfTurn(ols.direction - op.direction))) >
                        rotationTolerance;
                if (!clear) {
                    const Relation b = relationOf(ols, op);
                    clear = std::abs(wrapHalfTurn(a.bearing - b.bearing)) > bearingTolerance ||
                            std::abs(a.distance - b.distance) > t;
                }
            }
            if (clear) {
                cand.score = 0;
            }
        }
    }
}

void rankCandidates(PairLists& pairs, int32_t probeCount, int32_t minimum) {
    for (int32_t i = 0; i < probeCount; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count >= 2) {
            for (int32_t j = 0; j < list.count; ++j) {
                int32_t bestAt = j;
                const auto sumAt = [&list](int32_t c) {
                    const PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
                    return cand.score + cand.altScore;
                };
                for (int32_t c = j + 1; c < list.count; ++c) {
                    if (sumAt(c) > sumAt(bestAt)) {
                        bestAt = c;
                    }
                }
                std::swap(list.candidates[static_cast<std::size_t>(j)],
                          list.candidates[static_cast<std::size_t>(bestAt)]);
            }
        }
        if (list.count >= 1) {
            uint8_t kept = 0;
            while (kept < list.count && list.candidates[kept].score >= minimum) {
                ++kept;
            }
            list.count = kept;
        }
    }
}

void resolveSharedPartners(PairLists& pairs, int32_t probeCount) {
    for (int32_t pass = 0; pass < 10; ++pass) {
        int32_t conflicts = 0;
        for (int32_t j = 0; j < probeCount; ++j) {
            PairList& jl = pairs[static_cast<std::size_t>(j)];
            if (jl.count < 1) {
                continue;
            }
            for (int32_t k = 0; k < probeCount; ++k) {
                PairList& kl = pairs[static_cast<std::size_t>(k)];
                if (k == j || kl.count < 1 || kl.first().partner != jl.first().partner) {
                    continue;
                }
                ++conflicts;
                if (jl.first().score < kl.first().score) {
                    dropFirstCandidate(jl);
                    break;
                }
                dropFirstCandidate(kl);
            }
        }
        if (conflicts == 0) {
            break;
        }
    }
}

}  // namespace brellin
