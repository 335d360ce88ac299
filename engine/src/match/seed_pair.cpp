#include "match/seed_pair.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace brellin {
namespace {

constexpr int32_t kMinimumScore = 10;
constexpr int32_t kMaxOffset = 150;

}  // namespace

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
    // Scores do not change here: the candidates that can give support
    // (score at least 10), with their partner's direction, are
    // gathered once per probe minutia in a compact form, and the probe
    // minutiae that have any, in index order.
    struct Supporter {
        int32_t direction;
        int32_t partner;
    };
    std::array<std::array<Supporter, kMaxPairCandidates>, kMaxMatchMinutiae> supporters;
    std::array<int32_t, kMaxMatchMinutiae> supporterCount{};
    std::array<uint64_t, 3> supporting{};
    for (int32_t k = 0; k < n; ++k) {
        const PairList& kl = pairs[static_cast<std::size_t>(k)];
        int32_t& size = supporterCount[static_cast<std::size_t>(k)];
        for (int32_t c = 0; c < kl.count; ++c) {
            const PairCandidate& kc = kl.candidates[static_cast<std::size_t>(c)];
            if (kc.score >= kMinimumScore) {
                const MatchNode& o = other.nodes[kc.partner];
                supporters[static_cast<std::size_t>(k)][static_cast<std::size_t>(size++)] =
                    Supporter{o.direction, kc.partner};
            }
        }
        if (size > 0) {
            supporting[static_cast<std::size_t>(k >> 6)] |= uint64_t{1} << (k & 63);
        }
    }
    // The relations of i to its nearby paired minutiae do not depend on
    // i's candidate: worked out once per i, in k order. rotationBase is the
    // rotation plus 8: the rotations agree within 8 exactly when
    // rotationBase - (direction of l - direction of l2), reduced modulo
    // 128, is at most 16.
    struct NearbyPair {
        int32_t k;
        int32_t rotationBase;
        int32_t bearing;
        int32_t distance;
        int32_t tolerance;
        int32_t bearingTolerance;
    };
    std::array<NearbyPair, kMaxMatchMinutiae> nearby;  // entries below nearbyCount are filled
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count < 1) {
            continue;
        }
        const MatchNode& pi = probe.nodes[static_cast<std::size_t>(i)];
        std::size_t nearbyCount = 0;
        // The supporting minutiae within 150 of i in x and y, in k order.
        const auto& box = probe.nearBox[static_cast<std::size_t>(i)];
        for (std::size_t word = 0; word < supporting.size(); ++word) {
          uint64_t bits = supporting[word] & box[word];
          if (word == static_cast<std::size_t>(i >> 6)) {
              bits &= ~(uint64_t{1} << (i & 63));
          }
          for (; bits != 0; bits &= bits - 1) {
            const int32_t k = static_cast<int32_t>(word * 64) + __builtin_ctzll(bits);
            const MatchNode& pk = probe.nodes[static_cast<std::size_t>(k)];
            const VectorPolar a = probe.polarOf(i, k);
            const int32_t rotation = wrapHalfTurn(pi.direction - pk.direction);
            int32_t t = 0;
            int32_t bearingTolerance = 0;
            if (a.distance < kToleranceTableSize) {
                t = std::min(tables.tolerance[static_cast<std::size_t>(a.distance)], 30);
                bearingTolerance = tables.seedBearingTolerance[static_cast<std::size_t>(a.distance)];
            } else {
                t = std::min(toleranceFor(tables, a.distance), 30);
                bearingTolerance = angleTolerance(a.distance, t);
            }
            nearby[nearbyCount++] = NearbyPair{k, rotation + 8, a.bearing, a.distance, t, bearingTolerance};
          }
        }
        for (int32_t c = 0; c < list.count; ++c) {
            PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
            if (cand.score < kMinimumScore) {
                continue;
            }
            const int32_t partner = cand.partner;
            const int32_t partnerDirection = other.nodes[static_cast<std::size_t>(partner)].direction;
            const PolarEntry* partnerRow = other.polarRow(partner);
            int32_t count = 0;
            int32_t support = 0;
            for (std::size_t m = 0; m < nearbyCount; ++m) {
                const NearbyPair& near = nearby[m];
                const auto k = static_cast<std::size_t>(near.k);
                const int32_t base = near.rotationBase - partnerDirection;
                int32_t bestPoints = 0;
                const int32_t supporterTotal = supporterCount[k];
                for (int32_t c2 = 0; c2 < supporterTotal; ++c2) {
                    const Supporter& l2 = supporters[k][static_cast<std::size_t>(c2)];
                    const int32_t shifted = (base + l2.direction) & 127;
                    if (shifted > 16 || l2.partner == partner) {
                        continue;
                    }
                    const PolarEntry& b = partnerRow[l2.partner];
                    const int32_t bearingDiff = absHalfTurn(near.bearing - b.bearing);
                    const int32_t distanceDiff = std::abs(near.distance - b.distance);
                    if (bearingDiff > near.bearingTolerance || distanceDiff > near.tolerance) {
                        continue;
                    }
                    const int32_t w = shifted - 8;
                    const int32_t points = pairSimilarity(w < 0 ? -w : w, bearingDiff, distanceDiff);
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
    const uint8_t ls = seed.candidate.partner;
    const MatchNode& ols = other.nodes[ls];
    for (int32_t k = 0; k < probe.count(); ++k) {
        PairList& list = pairs[static_cast<std::size_t>(k)];
        if (k == seed.probeIndex || list.count < 1) {
            continue;
        }
        Relation a = relationOf(probe, seed.probeIndex, k);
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
                    const Relation b = relationOf(other, ls, cand.partner);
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
    // holders[p]: how many lists have p as their first partner. A list whose
    // partner no other list holds meets no conflict: its search is skipped.
    std::array<uint8_t, 256> holders{};
    for (int32_t j = 0; j < probeCount; ++j) {
        const PairList& jl = pairs[static_cast<std::size_t>(j)];
        if (jl.count >= 1) {
            ++holders[jl.first().partner];
        }
    }
    const auto drop = [&holders](PairList& list) {
        --holders[list.first().partner];
        dropFirstCandidate(list);
        if (list.count >= 1) {
            ++holders[list.first().partner];
        }
    };
    for (int32_t pass = 0; pass < 10; ++pass) {
        int32_t conflicts = 0;
        for (int32_t j = 0; j < probeCount; ++j) {
            PairList& jl = pairs[static_cast<std::size_t>(j)];
            if (jl.count < 1 || holders[jl.first().partner] < 2) {
                continue;
            }
            for (int32_t k = 0; k < probeCount; ++k) {
                PairList& kl = pairs[static_cast<std::size_t>(k)];
                if (k == j || kl.count < 1 || kl.first().partner != jl.first().partner) {
                    continue;
                }
                ++conflicts;
                if (jl.first().score < kl.first().score) {
                    drop(jl);
                    break;
                }
                drop(kl);
            }
        }
        if (conflicts == 0) {
            break;
        }
    }
}

}  // namespace brellin
