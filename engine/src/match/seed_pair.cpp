/*
 * Finds the seed pair of a comparison and narrows the candidate lists around it. findSeedPair
 * rates each candidate (i, l) by how many nearby probe minutiae k have a candidate l2 whose offset
 * from l matches the offset of k from i, storing count and sum in supportCount and altScore and
 * returning the best-supported candidate. swapScores exchanges score and altScore,
 * pruneAgainstSeed zeroes candidates whose geometry disagrees with the seed, rankCandidates orders
 * and trims each list, and resolveSharedPartners settles first partners held by several lists.
 */
#include "match/seed_pair.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace brellin {
namespace {

// Candidates below this score neither give nor receive seed support, and pruneAgainstSeed clears
// them.
constexpr int32_t kMinimumScore = 10;
// The reach of a minutia's near box: the SSE2 loop tests offsets against
// it, the portable loop reads the box (unused there).
[[maybe_unused]] constexpr int32_t kMaxOffset = 150;

}  // namespace

SeedPair findSeedPair(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                      PairLists& pairs) {
    const int32_t n = probe.count();
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        for (int32_t c = 0; c < list.count; ++c) {
            // Support fields are reset for every candidate, so those below the minimum score keep
            // zero.
            list.candidates[static_cast<std::size_t>(c)].supportCount = 0;
            list.candidates[static_cast<std::size_t>(c)].altScore = 0;
        }
    }
    SeedPair seed;
    int32_t best = 0;
    // Scores do not change here: the candidates that can give support
    // (score at least 10) are gathered once, in one flat list in probe
    // index order (entries of one k together). Each entry's phase is its
    // partner's direction minus k's (modulo 128, plus 136 to stay
    // positive): with the direction of i minus that of l it is the phase of
    // candidate (i, l) and supporter (k, l2), whose rotations agree within 8
    // exactly when it is at most 16 modulo 128 (the rotation plus 8).
    // Room for a group of eight read past the last entry.
    constexpr std::size_t kFlatRoom = kMaxMatchMinutiae * kMaxPairCandidates + 8;
    alignas(16) std::array<int16_t, kFlatRoom> flatPhase;
    alignas(16) std::array<int16_t, kFlatRoom> flatPartner;
    alignas(16) std::array<int16_t, kFlatRoom> flatK;
    // Position of each entry's k (for the nearness test of eight at a time).
    alignas(16) std::array<int16_t, kFlatRoom> flatX;
    alignas(16) std::array<int16_t, kFlatRoom> flatY;
    std::size_t flatCount = 0;
    // Entries of each k are contiguous and in ascending k, which consider relies on to take one
    // best per k.
    for (int32_t k = 0; k < n; ++k) {
        const PairList& kl = pairs[static_cast<std::size_t>(k)];
        const MatchNode& pk = probe.nodes[static_cast<std::size_t>(k)];
        const int32_t directionK = pk.direction;
        for (int32_t c = 0; c < kl.count; ++c) {
            const PairCandidate& kc = kl.candidates[static_cast<std::size_t>(c)];
            if (kc.score >= kMinimumScore) {
                flatPhase[flatCount] = static_cast<int16_t>(other.nodes[kc.partner].direction - directionK + 136);
                flatPartner[flatCount] = static_cast<int16_t>(kc.partner);
                flatK[flatCount] = static_cast<int16_t>(k);
                flatX[flatCount] = static_cast<int16_t>(pk.x);
                flatY[flatCount] = static_cast<int16_t>(pk.y);
                ++flatCount;
            }
        }
    }
    // Rounded up to whole groups of eight: 13 entries give 2 groups with 3 padded lanes.
    const std::size_t groups = (flatCount + 7) / 8;
    // The lanes past the last entry are set all the same (and masked off):
    // a position far from every minutia (positions are -511..511).
    constexpr int16_t kFar = 16384;
    for (std::size_t f = flatCount; f < groups * 8; ++f) {
        flatPhase[f] = 0;
        flatPartner[f] = 0;
        flatK[f] = 0;
        flatX[f] = kFar;
        flatY[f] = kFar;
    }
    // Per group of eight entries, bit 2 j for entry j: its k is within 150
    // of i in x and y (its nearBox bit) and is not i (filled per i).
    std::array<uint32_t, kFlatRoom / 8> nearLanes;
    // Only paired probe minutiae are rated; row holds i's relation to every k in i's own frame.
    for (int32_t i = 0; i < n; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count < 1) {
            continue;
        }
        const MatchNode& pi = probe.nodes[static_cast<std::size_t>(i)];
        const PolarEntry* const row = probe.polarRow(i);
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        {
            // Eight k positions per step: |dx| or |dy| over 150, or k equal to i, refuse a lane;
            // padding lanes at 16384 always exceed 150.
            const __m128i xi = _mm_set1_epi16(static_cast<int16_t>(pi.x));
            const __m128i yi = _mm_set1_epi16(static_cast<int16_t>(pi.y));
            const __m128i self = _mm_set1_epi16(static_cast<int16_t>(i));
            const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(kMaxOffset));
            for (std::size_t g = 0; g < groups; ++g) {
                const __m128i dx = _mm_sub_epi16(xi, _mm_load_si128(reinterpret_cast<const __m128i*>(&flatX[g * 8])));
                const __m128i dy = _mm_sub_epi16(yi, _mm_load_si128(reinterpret_cast<const __m128i*>(&flatY[g * 8])));
                const __m128i adx = _mm_max_epi16(dx, _mm_sub_epi16(_mm_setzero_si128(), dx));
                const __m128i ady = _mm_max_epi16(dy, _mm_sub_epi16(_mm_setzero_si128(), dy));
                const __m128i refused =
                    _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(adx, limit), _mm_cmpgt_epi16(ady, limit)),
                                 _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&flatK[g * 8])), self));
                // movemask gives two bits per 16-bit lane; masking with 0x5555 keeps the low bit
                // of each, bit 2 j for lane j, the layout the portable loop also writes.
                nearLanes[g] = static_cast<uint32_t>(~_mm_movemask_epi8(refused)) & 0x5555U;
            }
        }
#else
        {
            const auto& box = probe.nearBox[static_cast<std::size_t>(i)];
            // Reads nearness from nearBox, which buildRelations marks for offsets within 150 on
            // both axes; padding lanes stay 0 from this fill.
            std::fill(nearLanes.begin(), nearLanes.begin() + static_cast<std::ptrdiff_t>(groups), 0U);
            for (std::size_t f = 0; f < flatCount; ++f) {
                const auto k = static_cast<std::size_t>(flatK[f]);
                if (((box[k >> 6] >> (k & 63)) & 1U) != 0 && k != static_cast<std::size_t>(i)) {
                    nearLanes[f / 8] |= 1U << (2 * (f % 8));
                }
            }
        }
#endif
        for (int32_t c = 0; c < list.count; ++c) {
            PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
            // Candidates below 10 are not rated and keep zero support.
            if (cand.score < kMinimumScore) {
                continue;
            }
            const int32_t partner = cand.partner;
            // turn is the rotation this candidate implies; a supporter agrees when its own
            // rotation is within 8 of it.
            const int32_t turn = pi.direction - other.nodes[static_cast<std::size_t>(partner)].direction;
            const PolarEntry* partnerRow = other.polarRow(partner);
            int32_t count = 0;
            int32_t support = 0;
            // Each nearby k's best points over its supporters: complete
            // when the next k's first passing supporter comes.
            std::size_t current = kMaxMatchMinutiae;
            int32_t bestPoints = 0;
            int32_t nearBearing = 0;
            int32_t nearDistance = 0;
            int32_t nearTolerance = 0;
            int32_t nearBearingTolerance = 0;
            // Called only for entries that passed the nearness, rotation and partner tests, in
            // ascending order.
            const auto consider = [&](std::size_t f) {
                const auto k = static_cast<std::size_t>(flatK[f]);
                if (k != current) {
                    // When k changes, the previous k's best points count once: a nearby k gives at
                    // most one supporter however many candidates it has.
                    if (bestPoints > 0) {
                        ++count;
                        support += bestPoints;
                    }
                    current = k;
                    bestPoints = 0;
                    // The relation of k seen from i is loaded once per k; tolerances come from the
                    // tables below kToleranceTableSize and are computed beyond, the distance
                    // tolerance capped at 30.
                    const PolarEntry& a = row[k];
                    nearBearing = a.bearing;
                    nearDistance = a.distance;
                    if (a.distance < kToleranceTableSize) {
                        nearTolerance = std::min(tables.tolerance[static_cast<std::size_t>(a.distance)], 30);
                        nearBearingTolerance = tables.seedBearingTolerance[static_cast<std::size_t>(a.distance)];
                    } else {
                        nearTolerance = std::min(toleranceFor(tables, a.distance), 30);
                        nearBearingTolerance = angleTolerance(a.distance, nearTolerance);
                    }
                }
                // The matching relation on the other side: l2 seen from l in l's frame.
                const PolarEntry& b = partnerRow[flatPartner[f]];
                const int32_t bearingDiff = absHalfTurn(nearBearing - b.bearing);
                const int32_t distanceDiff = std::abs(nearDistance - b.distance);
                if (bearingDiff > nearBearingTolerance || distanceDiff > nearTolerance) {
                    return;
                }
                // w is the rotation disagreement: a masked value of 11 gives w = 3, and 0 or 16
                // give 8.
                const int32_t w = ((flatPhase[f] + turn) & 127) - 8;
                const int32_t points = pairSimilarity(w < 0 ? -w : w, bearingDiff, distanceDiff);
                bestPoints = std::max(bestPoints, points);
            };
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
            // The rotation and partner tests eight supporters at a time.
            const __m128i turns = _mm_set1_epi16(static_cast<int16_t>(turn));
            const __m128i partners = _mm_set1_epi16(static_cast<int16_t>(partner));
            const __m128i window = _mm_set1_epi16(16);
            const __m128i low7 = _mm_set1_epi16(127);
            for (std::size_t g = 0; g < groups; ++g) {
                // Rotation window and partner test for eight entries: an entry whose partner is l
                // itself cannot support (i, l).
                const __m128i shifted = _mm_and_si128(
                    _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&flatPhase[g * 8])), turns), low7);
                const __m128i refused = _mm_or_si128(
                    _mm_cmpgt_epi16(shifted, window),
                    _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(&flatPartner[g * 8])), partners));
                for (auto passed = static_cast<uint32_t>(~_mm_movemask_epi8(refused)) & nearLanes[g]; passed != 0;
                     passed &= passed - 1) {
                    // Set bits are taken lowest first, so entries reach consider in ascending
                    // order; ctz halved gives the lane.
                    consider(g * 8 + static_cast<std::size_t>(__builtin_ctz(passed) >> 1));
                }
            }
#else
            for (std::size_t f = 0; f < flatCount; ++f) {
                if (((nearLanes[f / 8] >> (2 * (f % 8))) & 1U) != 0 && ((flatPhase[f] + turn) & 127) <= 16 &&
                    flatPartner[f] != partner) {
                    consider(f);
                }
            }
#endif
            // Flushes the last k's points.
            if (bestPoints > 0) {
                ++count;
                support += bestPoints;
            }
            cand.supportCount = static_cast<uint8_t>(count);
            cand.altScore = support;
            // Strictly greater: on equal support the earliest i, then earliest candidate, stays
            // the seed; if no candidate gets support, the default-constructed SeedPair is
            // returned.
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

// Exchanges score and altScore in every candidate; called after findSeedPair, it puts the support
// sums in score, and a second call restores them.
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
    // ls is the seed's partner; each candidate of another probe minutia k must sit relative to ls
    // as k sits relative to the seed minutia.
    const uint8_t ls = seed.candidate.partner;
    const MatchNode& ols = other.nodes[ls];
    for (int32_t k = 0; k < probe.count(); ++k) {
        PairList& list = pairs[static_cast<std::size_t>(k)];
        // The seed's own list is skipped, so its candidates are untouched.
        if (k == seed.probeIndex || list.count < 1) {
            continue;
        }
        Relation a = relationOf(probe, seed.probeIndex, k);
        // The distance is capped at 720 before the tolerances are taken from it.
        a.distance = std::min(a.distance, 720);
        const int32_t t = std::min(toleranceFor(tables, a.distance), 30);
        const int32_t bearingTolerance = angleTolerance(a.distance, t);
        for (int32_t c = 0; c < list.count; ++c) {
            PairCandidate& cand = list.candidates[static_cast<std::size_t>(c)];
            // A candidate is cleared when too weak, sharing the seed's partner, off in rotation by
            // more than rotationTolerance, or off in bearing or distance from ls by more than the
            // tolerances.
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
                // Cleared candidates stay in the list with score 0 and count unchanged;
                // rankCandidates can drop them.
                cand.score = 0;
            }
        }
    }
}

void rankCandidates(PairLists& pairs, int32_t probeCount, int32_t minimum) {
    for (int32_t i = 0; i < probeCount; ++i) {
        PairList& list = pairs[static_cast<std::size_t>(i)];
        if (list.count >= 2) {
            // Selection sort, descending by score plus altScore; the strict comparison keeps
            // earlier candidates first among equal sums. Lists of one skip it but are still
            // trimmed.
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
            // Keeps only the leading run with score at least minimum: sums 60 (score 50) then 50
            // (score 20) with minimum 30 keep one, and any candidate after a failing one is
            // dropped too.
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
    // Drops the list's first candidate and moves its holder count to the new first partner, if
    // any.
    const auto drop = [&holders](PairList& list) {
        --holders[list.first().partner];
        dropFirstCandidate(list);
        if (list.count >= 1) {
            ++holders[list.first().partner];
        }
    };
    // Up to ten passes, ending early on a pass with no conflict; a dropped candidate's successor
    // can make new conflicts, met on later visits.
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
                // A weaker j loses its first candidate and its scan stops, since its partner
                // changed; on equal scores k's candidate is dropped and the scan goes on.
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
