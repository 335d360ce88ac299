#include "match/seed_pair.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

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
    // Four lanes per minutia (unused ones 0): the directions and partners.
    std::array<std::array<uint16_t, kMaxPairCandidates>, kMaxMatchMinutiae> supporterDirections;
    std::array<std::array<uint16_t, kMaxPairCandidates>, kMaxMatchMinutiae> supporterPartners;
    std::array<int32_t, kMaxMatchMinutiae> supporterCount{};
    std::array<uint64_t, 3> supporting{};
    for (int32_t k = 0; k < n; ++k) {
        const PairList& kl = pairs[static_cast<std::size_t>(k)];
        int32_t& size = supporterCount[static_cast<std::size_t>(k)];
        auto& directions = supporterDirections[static_cast<std::size_t>(k)];
        auto& partners = supporterPartners[static_cast<std::size_t>(k)];
        directions = {};
        partners = {};
        for (int32_t c = 0; c < kl.count; ++c) {
            const PairCandidate& kc = kl.candidates[static_cast<std::size_t>(c)];
            if (kc.score >= kMinimumScore) {
                directions[static_cast<std::size_t>(size)] = other.nodes[kc.partner].direction;
                partners[static_cast<std::size_t>(size)] = kc.partner;
                ++size;
            }
        }
        if (size > 0) {
            supporting[static_cast<std::size_t>(k >> 6)] |= uint64_t{1} << (k & 63);
        }
    }
    // The relations of i to its nearby paired minutiae do not depend on
    // i's candidate: worked out once per i, in k order, with the supporters
    // of each nearby k one after another in a flat list (entries of one k
    // together, in k order). A supporter's phase is the rotation plus 8 plus
    // its partner's direction (modulo 128): the rotations of candidate
    // (i, l) and supporter (k, l2) agree within 8 exactly when the phase
    // minus the direction of l, reduced modulo 128, is at most 16.
    // Entries below nearbyCount are filled.
    std::array<int32_t, kMaxMatchMinutiae> nearBearing;
    std::array<int32_t, kMaxMatchMinutiae> nearDistance;
    std::array<int32_t, kMaxMatchMinutiae> nearTolerance;
    std::array<int32_t, kMaxMatchMinutiae> nearBearingTolerance;
    // Room for a group of eight read past the last entry.
    constexpr std::size_t kFlatRoom = kMaxMatchMinutiae * kMaxPairCandidates + 8;
    static_assert(kMaxPairCandidates == 4);
    alignas(16) std::array<int16_t, kFlatRoom> flatPhase;
    alignas(16) std::array<int16_t, kFlatRoom> flatPartner;
    std::array<uint8_t, kFlatRoom> flatNear;
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count < 1) {
            continue;
        }
        const MatchNode& pi = probe.nodes[static_cast<std::size_t>(i)];
        std::size_t nearbyCount = 0;
        std::size_t flatCount = 0;
        // The supporting minutiae within 150 of i in x and y, in k order.
        const auto& box = probe.nearBox[static_cast<std::size_t>(i)];
        const PolarEntry* const row = probe.polarRow(i);
        for (std::size_t word = 0; word < supporting.size(); ++word) {
          uint64_t bits = supporting[word] & box[word];
          if (word == static_cast<std::size_t>(i >> 6)) {
              bits &= ~(uint64_t{1} << (i & 63));
          }
          for (; bits != 0; bits &= bits - 1) {
            const int32_t k = static_cast<int32_t>(word * 64) + __builtin_ctzll(bits);
            const MatchNode& pk = probe.nodes[static_cast<std::size_t>(k)];
            const PolarEntry& a = row[k];
            int32_t t = 0;
            int32_t bearingTolerance = 0;
            if (a.distance < kToleranceTableSize) {
                t = std::min(tables.tolerance[static_cast<std::size_t>(a.distance)], 30);
                bearingTolerance = tables.seedBearingTolerance[static_cast<std::size_t>(a.distance)];
            } else {
                t = std::min(toleranceFor(tables, a.distance), 30);
                bearingTolerance = angleTolerance(a.distance, t);
            }
            // All four lanes of k are written, those past its supporters
            // are overwritten by the next k's or masked off. The rotation is
            // the difference of the directions (modulo 128), plus 128 to keep
            // the lanes' sums positive: each one is the sum of its own lanes.
            const int32_t rotation = pi.direction - pk.direction;
            uint64_t lanes = 0;
            std::memcpy(&lanes, supporterDirections[static_cast<std::size_t>(k)].data(), sizeof(lanes));
            lanes += static_cast<uint64_t>(rotation + 136) * 0x0001000100010001U;
            std::memcpy(&flatPhase[flatCount], &lanes, sizeof(lanes));
            std::memcpy(&flatPartner[flatCount], supporterPartners[static_cast<std::size_t>(k)].data(), sizeof(lanes));
            const uint32_t near = static_cast<uint32_t>(nearbyCount) * 0x01010101U;
            std::memcpy(&flatNear[flatCount], &near, sizeof(near));
            flatCount += static_cast<std::size_t>(supporterCount[static_cast<std::size_t>(k)]);
            nearBearing[nearbyCount] = a.bearing;
            nearDistance[nearbyCount] = a.distance;
            nearTolerance[nearbyCount] = t;
            nearBearingTolerance[nearbyCount] = bearingTolerance;
            ++nearbyCount;
          }
        }
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // The lanes of the last group past the last entry are masked off;
        // they are set all the same.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&flatPhase[flatCount]), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&flatPartner[flatCount]), _mm_setzero_si128());
        const uint32_t lastLanes = (1U << (2 * (flatCount & 7))) - 1;
        const std::size_t wholeGroups = flatCount & ~std::size_t{7};
#endif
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
            // Each nearby pair's best points over its supporters: complete
            // when the next pair's first passing supporter comes.
            std::size_t current = kMaxMatchMinutiae;
            int32_t bestPoints = 0;
            const auto consider = [&](std::size_t f) {
                const std::size_t m = flatNear[f];
                if (m != current) {
                    if (bestPoints > 0) {
                        ++count;
                        support += bestPoints;
                    }
                    current = m;
                    bestPoints = 0;
                }
                const PolarEntry& b = partnerRow[flatPartner[f]];
                const int32_t bearingDiff = absHalfTurn(nearBearing[m] - b.bearing);
                const int32_t distanceDiff = std::abs(nearDistance[m] - b.distance);
                if (bearingDiff > nearBearingTolerance[m] || distanceDiff > nearTolerance[m]) {
                    return;
                }
                const int32_t w = ((flatPhase[f] - partnerDirection) & 127) - 8;
                const int32_t points = pairSimilarity(w < 0 ? -w : w, bearingDiff, distanceDiff);
                bestPoints = std::max(bestPoints, points);
            };
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
            // The rotation and partner tests eight supporters at a time.
            const __m128i direction = _mm_set1_epi16(static_cast<int16_t>(partnerDirection));
            const __m128i partners = _mm_set1_epi16(static_cast<int16_t>(partner));
            const __m128i window = _mm_set1_epi16(16);
            const __m128i low7 = _mm_set1_epi16(127);
            for (std::size_t g = 0; g < flatCount; g += 8) {
                const __m128i shifted =
                    _mm_and_si128(_mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&flatPhase[g])), direction), low7);
                const __m128i refused = _mm_or_si128(
                    _mm_cmpgt_epi16(shifted, window),
                    _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&flatPartner[g])), partners));
                auto passed = static_cast<uint32_t>(~_mm_movemask_epi8(refused)) & 0x5555U;
                if (g == wholeGroups) {
                    passed &= lastLanes;
                }
                for (; passed != 0; passed &= passed - 1) {
                    consider(g + static_cast<std::size_t>(__builtin_ctz(passed) >> 1));
                }
            }
#else
            for (std::size_t f = 0; f < flatCount; ++f) {
                if (((flatPhase[f] - partnerDirection) & 127) <= 16 && flatPartner[f] != partner) {
                    consider(f);
                }
            }
#endif
            if (bestPoints > 0) {
                ++count;
                support += bestPoints;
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
