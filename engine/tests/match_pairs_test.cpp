// Seed, ranking, support, consistency, propagation and the last filters.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "match/candidate_pairs.h"
#include "match/neighbour_support.h"
#include "match/pair_filters.h"
#include "match/propagation.h"
#include "match/relations.h"
#include "match/seed_pair.h"
#include "match_test_templates.h"

namespace brellin {
namespace {

// Builds a candidate with every other field value-initialised; the partner is narrowed to uint8_t,
// so tests keep it within 0..255, and altScore defaults to 0.
PairCandidate candidate(int32_t partner, int32_t score, int32_t altScore = 0) {
    PairCandidate c{};
    c.partner = static_cast<uint8_t>(partner);
    c.score = score;
    c.altScore = altScore;
    return c;
}

// Rewrites the list from scratch, keeping the given order; the caller keeps the number of
// candidates within the list's array. The list's state field is left as it was, so tests that need
// a propagation state set it after this call.
void pairWith(PairList& list, std::initializer_list<PairCandidate> candidates) {
    list.count = 0;
    for (const PairCandidate& c : candidates) {
        list.candidates[list.count++] = c;
    }
}

// SetUp needs initMatcher to return 0 before any test reads the tables. make_unique
// value-initialises the lists, so each test starts with every count at zero.
class PairStages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(initMatcher(), 0);
        pairs = std::make_unique<PairLists>();
    }
    const MatcherTables& tables() const { return matcherTables(); }
    std::unique_ptr<PairLists> pairs;
};

// Minutiae 3, 7 and 8 all rank partner 12 first; only the winner of each clash keeps it, and a
// loser falls back to its next candidate.
TEST_F(PairStages, SharedPartnerGoesToTheFirstOnATie) {
    PairLists& p = *pairs;
    pairWith(p[3], {candidate(12, 50), candidate(4, 20)});
    pairWith(p[7], {candidate(12, 50), candidate(9, 40)});
    pairWith(p[8], {candidate(12, 60)});
    resolveSharedPartners(p, 10);
    // j = 3 first meets 7 (tie: 7 loses), then 8 (stronger: 3 loses).
    EXPECT_EQ(p[7].count, 1);
    EXPECT_EQ(p[7].first().partner, 9);
    EXPECT_EQ(p[3].count, 1);
    EXPECT_EQ(p[3].first().partner, 4);
    EXPECT_EQ(p[8].first().partner, 12);
    // Afterwards no two non-empty lists among the first ten may share a first partner.
    for (int32_t j = 0; j < 10; ++j) {
        for (int32_t k = j + 1; k < 10; ++k) {
            if (p[static_cast<std::size_t>(j)].count > 0 && p[static_cast<std::size_t>(k)].count > 0) {
                EXPECT_NE(p[static_cast<std::size_t>(j)].first().partner, p[static_cast<std::size_t>(k)].first().partner);
            }
        }
    }
}

TEST_F(PairStages, RankingSortsBySumStablyAndCutsAtTheFirstWeak) {
    PairLists& p = *pairs;
    // Sums of score and altScore for list 0 are 42, 50, 49 and 42, so the stable order is partners
    // 2, 3, 1, 4.
    pairWith(p[0], {candidate(1, 12, 30), candidate(2, 30, 20), candidate(3, 9, 40), candidate(4, 40, 2)});
    pairWith(p[1], {candidate(5, 5, 100)});
    pairWith(p[2], {candidate(6, 20, 10), candidate(7, 15, 15)});  // equal sums keep their order
    // The cut looks at score alone, not the sum: partner 3 sums 49 but scores 9, so list 0 keeps
    // only partner 2, and list 1 sums 105 yet is emptied by its score of 5.
    rankCandidates(p, 3, 10);
    EXPECT_EQ(p[0].candidates[0].partner, 2);  // 50
    EXPECT_EQ(p[0].candidates[1].partner, 3);  // 49, but below 10: the cut
    EXPECT_EQ(p[0].count, 1);
    EXPECT_EQ(p[1].count, 0);
    EXPECT_EQ(p[2].candidates[0].partner, 6);
    EXPECT_EQ(p[2].count, 2);
    // Swaps score and altScore within the counted candidates of the first three lists: list 2's
    // first becomes 10/20 from 20/10.
    swapScores(p, 3);
    EXPECT_EQ(p[2].candidates[0].score, 10);
    EXPECT_EQ(p[2].candidates[0].altScore, 20);
    EXPECT_EQ(p[0].candidates[1].score, 9);  // beyond the count: untouched
}

TEST_F(PairStages, NoSeedWhenOnlyOneMinutiaHasCandidates) {
    const auto side = testing::prepareSide(testing::syntheticFinger(41, 20));
    // Only minutia 4 holds candidates, so there is nothing to pair it with.
    pairWith((*pairs)[4], {candidate(4, 200), candidate(5, 100)});
    const SeedPair seed = findSeedPair(tables(), side->side, side->side, *pairs);
    EXPECT_FALSE(seed.found());
    // altScore stays 0, so no support value was written to the lone list.
    EXPECT_EQ((*pairs)[4].candidates[0].altScore, 0);
}

TEST_F(PairStages, SeedIsTheFirstBestSupportedCandidate) {
    const auto side = testing::prepareSide(testing::syntheticFinger(42, 40));
    // The finger is matched against itself, so each minutia's true partner is its own index.
    findCandidatePairs(tables(), side->side, side->side, side->index, *pairs);
    const SeedPair seed = findSeedPair(tables(), side->side, side->side, *pairs);
    ASSERT_TRUE(seed.found());
    int32_t best = 0;
    int32_t firstI = -1;
    int32_t firstC = -1;
    for (int32_t i = 0; i < side->side.count(); ++i) {
        const PairList& list = (*pairs)[static_cast<std::size_t>(i)];
        for (int32_t c = 0; c < list.count; ++c) {
            // The strict comparison keeps the earliest list and position among equal altScores,
            // which is the order findSeedPair must pick in.
            if (list.candidates[static_cast<std::size_t>(c)].altScore > best) {
                best = list.candidates[static_cast<std::size_t>(c)].altScore;
                firstI = i;
                firstC = c;
            }
        }
    }
    EXPECT_EQ(seed.probeIndex, firstI);
    EXPECT_EQ(seed.position, firstC);
    EXPECT_EQ(seed.candidate.altScore, best);
    EXPECT_EQ(seed.candidate.partner, seed.probeIndex);  // a finger against itself
}

TEST_F(PairStages, PruningAgainstTheSeedAllowsRotationUpToTen) {
    const auto probe = testing::prepareSide(testing::syntheticFinger(43, 30));
    // Turns of 10 and 11 units (of 128 per turn) sit on either side of the rotation limit of 10.
    for (const int32_t turn : {10, 11}) {
        auto other = std::make_unique<MatchSide>(probe->side);
        // Minutia 6 of the other template turned: the bearing and distance
        // from the seed's partner stay, the relative rotation changes.
        other->nodes[6].direction = static_cast<uint8_t>((other->nodes[6].direction + turn) % 128);
        // The relations are derived from node directions, so they must be rebuilt after the change
        // or pruning would see the old values.
        buildRelations(*other);
        PairLists& p = *pairs;
        // Pruning changed the scores of the previous turn, so every list is reset first.
        p.fill(PairList{});
        pairWith(p[0], {candidate(0, 100)});
        pairWith(p[6], {candidate(6, 50), candidate(0, 50), candidate(7, 5)});
        SeedPair seed;
        seed.candidate = p[0].first();
        seed.probeIndex = 0;
        seed.position = 0;
        // Seed: probe minutia 0 with partner 0; the last numeric argument, 10, is the minimum
        // score.
        pruneAgainstSeed(tables(), probe->side, *other, seed, 10, p);
        EXPECT_EQ(p[6].candidates[0].score, turn == 10 ? 50 : 0) << turn;
        EXPECT_EQ(p[6].candidates[1].score, 0);  // the seed's own partner
        EXPECT_EQ(p[6].candidates[2].score, 0);  // below 10
        // Pruning zeroes scores but leaves the count, so rejected candidates stay in place.
        EXPECT_EQ(p[6].count, 3);
        EXPECT_EQ(p[0].first().score, 100);
    }
}

// The expected values match 5/6 of s rounded to the nearest whole: 23 gives 19.17, so 19; 121
// gives 100.83, so 101, with no limit at 100.
TEST(NeighbourSupport, PercentageOfTheSupportSum) {
    const std::pair<int32_t, int32_t> cases[] = {{30, 25}, {24, 20}, {23, 19}, {120, 100}, {121, 101}, {0, 0}};
    for (const auto& [s, pct] : cases) {
        EXPECT_EQ(supportPercentage(s), pct) << s;
    }
}

TEST(NeighbourSupport, DistanceBelowTheOffsetLimitHasBothOffsetsBelowIt) {
    // The nearest paired neighbours rely on it: their distance limit of 150
    // implies the offset limits.
    for (int32_t a = 0; a < 1024; ++a) {
        for (int32_t b = 0; b < 1024; ++b) {
            if (vectorLookup(a, b).distance < 150) {
                ASSERT_TRUE(a < 150 && b < 150) << a << ", " << b;
            }
        }
    }
}

TEST_F(PairStages, InconsistentPairsLoseTheWeakerOrTheLaterOnATie) {
    const auto probe = testing::prepareSide(testing::syntheticFinger(44, 30));
    auto other = std::make_unique<MatchSide>(probe->side);
    // Find two minutiae close together; turn the second one's partner by a
    // quarter turn: the two pairs contradict each other.
    int32_t j = 0;
    int32_t k = 1;
    // Looks for the first minutia after minutia 0 that lies within 100 pixels of it on both axes.
    for (; k < probe->side.count(); ++k) {
        const MatchNode& a = probe->side.nodes[0];
        const MatchNode& b = probe->side.nodes[static_cast<std::size_t>(k)];
        if (std::abs(a.x - b.x) < 100 && std::abs(a.y - b.y) < 100) {
            break;
        }
    }
    // The seeded finger must contain such a minutia, or the test stops here.
    ASSERT_LT(k, probe->side.count());
    // Adding 32 of 128 units turns the partner of k by a quarter turn.
    other->nodes[static_cast<std::size_t>(k)].direction =
        static_cast<uint8_t>((other->nodes[static_cast<std::size_t>(k)].direction + 32) % 128);
    buildRelations(*other);
    struct Case {
        int32_t scoreJ, scoreK;
        bool jKept, kKept;
    };
    // With equal scores the earlier minutia j stays; otherwise the higher score stays, whichever
    // minutia holds it.
    const Case cases[] = {{40, 40, true, false}, {30, 40, false, true}, {50, 40, true, false}};
    for (const Case& c : cases) {
        PairLists& p = *pairs;
        p.fill(PairList{});
        pairWith(p[static_cast<std::size_t>(j)], {candidate(j, c.scoreJ)});
        pairWith(p[static_cast<std::size_t>(k)], {candidate(k, c.scoreK)});
        removeInconsistentPairs(tables(), probe->side, *other, p);
        EXPECT_EQ(p[static_cast<std::size_t>(j)].count == 1, c.jKept) << c.scoreJ << "/" << c.scoreK;
        EXPECT_EQ(p[static_cast<std::size_t>(k)].count == 1, c.kKept) << c.scoreJ << "/" << c.scoreK;
    }
    // Unturned, the same two pairs agree.
    PairLists& p = *pairs;
    p.fill(PairList{});
    pairWith(p[static_cast<std::size_t>(j)], {candidate(j, 10)});
    pairWith(p[static_cast<std::size_t>(k)], {candidate(k, 40)});
    // Matched against the unturned side, even the weaker score of 10 survives.
    removeInconsistentPairs(tables(), probe->side, probe->side, p);
    EXPECT_EQ(p[static_cast<std::size_t>(j)].count, 1);
    EXPECT_EQ(p[static_cast<std::size_t>(k)].count, 1);
}

// A second check told which pairs the first left (they agree) gives the
// same lists as a full check, after pairs were added, moved and dropped.
TEST_F(PairStages, SecondConsistencyCheckSkipsOnlyPairsKnownToAgree) {
    // Both sides come from one minutia list, so minutia j's true partner has index j.
    const auto base = testing::syntheticFinger(45, 50);
    const auto probe = testing::prepareSide(base);
    const auto other = testing::prepareSide(base);
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(other, nullptr);
    const int32_t n = probe->side.count();
    const int32_t no = other->side.count();
    std::mt19937 rng(7);
    for (int32_t round = 0; round < 40; ++round) {
        PairLists& p = *pairs;
        p.fill(PairList{});
        for (int32_t j = 0; j < n; ++j) {
            // About three lists in four get a candidate.
            if (rng() % 4 != 0) {
                // Mostly the true partner (the same minutia), sometimes any.
                const int32_t partner = rng() % 3 != 0 ? std::min(j, no - 1) : static_cast<int32_t>(rng() % no);
                pairWith(p[static_cast<std::size_t>(j)], {candidate(partner, 10 + static_cast<int32_t>(rng() % 50))});
            }
        }
        ConsistentPairs consistent;
        // The last argument receives the pairs this full check leaves; the argument before it,
        // null here, would name pairs already known to agree.
        removeInconsistentPairs(tables(), probe->side, other->side, p, nullptr, &consistent);
        for (int32_t j = 0; j < n; ++j) {
            PairList& list = p[static_cast<std::size_t>(j)];
            // Each list is emptied, given a random partner, or left alone, with equal odds.
            const uint32_t change = rng() % 3;
            if (change == 0) {
                list.count = 0;
            } else if (change == 1) {
                pairWith(list, {candidate(static_cast<int32_t>(rng() % no), 10 + static_cast<int32_t>(rng() % 50))});
            }
        }
        // The copy is taken before either check, so both checks start from the same lists.
        auto plain = std::make_unique<PairLists>(p);
        removeInconsistentPairs(tables(), probe->side, other->side, *plain);
        // This check is told which pairs the first one left and must end with the same counts as
        // the full check on the copy.
        removeInconsistentPairs(tables(), probe->side, other->side, p, &consistent);
        for (int32_t j = 0; j < n; ++j) {
            ASSERT_EQ(p[static_cast<std::size_t>(j)].count, (*plain)[static_cast<std::size_t>(j)].count) << round << ": " << j;
        }
    }
}

TEST_F(PairStages, ClaimPartnerDisplacesOnlyPropagatedPairsOfAtMostEqualScore) {
    PairLists& p = *pairs;
    pairWith(p[2], {candidate(9, 30)});
    // Marks list 2 as a pair made by propagation, which claimPartner may displace.
    p[2].state = kPropagationTriedOnce;
    // Argument order: lists, list count 10, proposing minutia, partner, score; 29 is below the
    // holder's 30, so the claim fails.
    EXPECT_FALSE(claimPartner(p, 10, 0, 9, 29));
    EXPECT_EQ(p[2].count, 1);
    // An equal score displaces the holder, emptying its list and resetting its state so it can be
    // proposed again.
    EXPECT_TRUE(claimPartner(p, 10, 0, 9, 30));
    EXPECT_EQ(p[2].count, 0);
    EXPECT_EQ(p[2].state, kPropagationNeverTried);
    // A pair made before propagation is never displaced.
    pairWith(p[3], {candidate(9, 10)});
    EXPECT_FALSE(claimPartner(p, 10, 0, 9, 1000));
    EXPECT_EQ(p[3].count, 1);
    // The proposing minutia's own pair does not count.
    EXPECT_TRUE(claimPartner(p, 10, 3, 9, 0));
}

// Minutia a at the origin and four paired neighbours at the given
// distances, the other template identical: every neighbour agrees.
class PropagationFixture : public PairStages {
protected:
    std::unique_ptr<testing::PreparedSide> build(int32_t nearest) {
        // Listed largest x first, the template order. Minutia 1 sits at the origin; its paired
        // neighbours 0, 2, 3 and 4 lie about nearest, 60, 71 and 80 pixels away.
        auto side = testing::prepareSide({{nearest, 0, 0, true},
                                          {0, 0, 10, true},
                                          {-5, 60, 20, true},
                                          {-10, -70, 30, true},
                                          {-80, 5, 40, true},
                                          {-100, 100, 50, true},
                                          {-100, -100, 60, true},
                                          {-110, 0, 70, true}});
        pairs->fill(PairList{});
        // Minutiae 0, 2, 3 and 4 are paired with themselves at score 40; minutia 1 is left
        // unpaired.
        for (const int32_t k : {0, 2, 3, 4}) {
            pairWith((*pairs)[static_cast<std::size_t>(k)], {candidate(k, 40)});
        }
        return side;
    }
};

TEST_F(PropagationFixture, NearestPairedNeighbourWithinFifty) {
    for (const int32_t nearest : {50, 51}) {
        const auto side = build(nearest);
        // Scores minutia 1 with partner 1.
        const int32_t s = scorePropagatedPair(tables(), side->side, side->side, *pairs, 1, 1);
        if (nearest == 50) {
            // 120 is the support sum and 100 its percentage, as supportPercentage(120) gives
            // above.
            EXPECT_EQ(s, 120);
            EXPECT_EQ((*pairs)[1].first().supportCount, 4);
            EXPECT_EQ((*pairs)[1].first().altScore, 120);
            EXPECT_EQ((*pairs)[1].first().percentScore, 100);
        } else {
            EXPECT_EQ(s, 0);
        }
    }
}

TEST_F(PropagationFixture, ProposalsThatFailAreTriedTwiceThenNeverAgain) {
    const auto side = build(51);
    // Paired minutia 0 proposes its neighbour 1 (the slot holding it) with
    // partner 1; the nearest paired neighbour of 1 is 51 pixels away.
    PairCandidate& c0 = (*pairs)[0].first();
    // Finds the neighbour slot of minutia 0 that holds minutia 1; the assertion stops the test if
    // none of the 8 slots does.
    std::size_t slot = 0;
    while (side->side.nodes[0].neighbours[slot].index != 1) {
        ++slot;
        ASSERT_LT(slot, 8U);
    }
    // A score and partner in a slot make minutia 0 propose partner 1 for that neighbour.
    c0.neighbourScores[slot] = 25;
    c0.neighbourPartners[slot] = 1;
    // The nearest paired neighbour of minutia 1 is 51 pixels away, so each attempt fails: the
    // first marks the list as tried once, the second gives it up, and later runs leave it so.
    propagatePairs(tables(), side->side, side->side, *pairs);
    EXPECT_EQ((*pairs)[1].count, 0);
    EXPECT_EQ((*pairs)[1].state, kPropagationTriedOnce);
    propagatePairs(tables(), side->side, side->side, *pairs);
    EXPECT_EQ((*pairs)[1].state, kPropagationGivenUp);
    propagatePairs(tables(), side->side, side->side, *pairs);
    EXPECT_EQ((*pairs)[1].state, kPropagationGivenUp);

    // At 50 pixels the same proposal is taken.
    const auto near = build(50);
    (*pairs)[0].first().neighbourScores[slot] = 25;
    (*pairs)[0].first().neighbourPartners[slot] = 1;
    // build refilled the lists and cleared the given-up state; the pair taken carries the score of
    // 120 from scorePropagatedPair, not the proposal's 25.
    propagatePairs(tables(), near->side, near->side, *pairs);
    EXPECT_EQ((*pairs)[1].count, 1);
    EXPECT_EQ((*pairs)[1].state, kPropagationTriedOnce);
    EXPECT_EQ((*pairs)[1].first().partner, 1);
    EXPECT_EQ((*pairs)[1].first().score, 120);
}

TEST_F(PairStages, AlreadyPairedNeighbourOnlyHasItsScoreRaised) {
    const auto side = testing::prepareSide(testing::syntheticFinger(45, 20));
    PairLists& p = *pairs;
    std::size_t slot = 0;
    // Skips empty neighbour slots of minutia 0 to find a real neighbour a.
    while (side->side.nodes[0].neighbours[slot].index == kNoIndex) {
        ++slot;
    }
    const int32_t a = side->side.nodes[0].neighbours[slot].index;
    pairWith(p[0], {candidate(0, 50)});
    p[0].first().neighbourScores[slot] = 25;
    p[0].first().neighbourPartners[slot] = static_cast<uint8_t>(a);
    // The neighbour already paired with the proposed partner keeps the higher of its score and the
    // proposal's 25: 20 rises to 25, 28 stays 28.
    for (const auto& [before, after] : {std::pair{20, 25}, std::pair{28, 28}}) {
        pairWith(p[static_cast<std::size_t>(a)], {candidate(a, before)});
        propagatePairs(tables(), side->side, side->side, p);
        EXPECT_EQ(p[static_cast<std::size_t>(a)].first().score, after);
    }
    // Paired elsewhere: the proposal is marked as a mismatch (1).
    pairWith(p[static_cast<std::size_t>(a)], {candidate(a == 1 ? 2 : 1, 40)});
    propagatePairs(tables(), side->side, side->side, p);
    EXPECT_EQ(p[0].first().neighbourScores[slot], 1);
}

TEST_F(PairStages, FilterPairsKeepsTheStrongerOwnerOfAPartner) {
    PairLists& p = *pairs;
    pairWith(p[0], {candidate(5, 30)});
    pairWith(p[1], {candidate(5, 40)});
    pairWith(p[2], {candidate(6, 30)});
    pairWith(p[3], {candidate(6, 30)});
    pairWith(p[4], {candidate(7, 19)});
    // Five lists, minimum score 20; partners 5 and 6 each have two claimants.
    filterPairs(p, 5, 20);
    EXPECT_EQ(p[0].count, 0);  // weaker
    EXPECT_EQ(p[1].count, 1);
    EXPECT_EQ(p[2].count, 1);  // tie: the first keeps it
    EXPECT_EQ(p[3].count, 0);
    EXPECT_EQ(p[4].count, 0);  // below 20
}

TEST_F(PairStages, IsolatedPairsAreDropped) {
    const auto side = testing::prepareSide(testing::syntheticFinger(46, 40));
    PairLists& p = *pairs;
    for (int32_t k = 0; k < 40; ++k) {
        pairWith(p[static_cast<std::size_t>(k)], {candidate(k, 40)});
    }
    // The return is the number of pairs left: all 40 stay when every minutia is paired.
    EXPECT_EQ(dropIsolatedPairs(side->side, p), 40);
    // Two paired minutiae that are each other's neighbours count only one
    // another: both are dropped.
    p.fill(PairList{});
    // a is the first filled slot among the first two neighbour slots of minutia 0.
    const int32_t a = side->side.nodes[0].neighbours[0].index != kNoIndex ? side->side.nodes[0].neighbours[0].index
                                                                         : side->side.nodes[0].neighbours[1].index;
    pairWith(p[0], {candidate(0, 40)});
    pairWith(p[static_cast<std::size_t>(a)], {candidate(a, 40)});
    // With only each other as paired neighbours, both pairs go and 0 remain.
    EXPECT_EQ(dropIsolatedPairs(side->side, p), 0);
}

}  // namespace
}  // namespace brellin
