/*
 * Runs the matcher end to end on synthetic templates through matchOneWay, which matches one probe
 * against one other template, and matchTemplates, which runs both directions. The tests check
 * scores for identical, moved and unrelated fingers, and which status wins for bad counts, headers
 * and lengths. They also check how the two directions combine: the status and pair count come from
 * matching the second template against the first, and the score is the larger of the two. Other
 * tests feed cut buffers and random bytes, and check that concurrent calls agree with a single
 * call.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "match/match_records.h"
#include "match/matcher.h"
#include "match_test_templates.h"

namespace brellin {
namespace {

using testing::makeTemplate;
using testing::syntheticFinger;
using testing::transformed;

TEST(MatchDriver, SameFingerScoresHigh) {
    const auto minutiae = syntheticFinger(1, 45);
    const auto t = makeTemplate(minutiae);
    // Matching a template against itself is expected to give 9999, the top of the score range
    // asserted below, with all 45 minutiae paired.
    const MatchResult r = matchTemplates(t, t);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.score, 9999);
    EXPECT_EQ(r.pairCount, 45);
}

TEST(MatchDriver, RotatedAndShiftedCopyScoresHigh) {
    const auto minutiae = syntheticFinger(2, 50);
    const auto a = makeTemplate(minutiae);
    const auto b = makeTemplate(transformed(minutiae, 5, 12, -9));
    // The moved copy must score above 5000 whichever template acts as the probe.
    const MatchResult r = matchTemplates(a, b);
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.score, 5000);
    const MatchResult back = matchTemplates(b, a);
    EXPECT_EQ(back.status, 0);
    EXPECT_GT(back.score, 5000);
}

TEST(MatchDriver, UnrelatedFingersFailOrScoreLow) {
    for (uint32_t seed = 10; seed < 20; ++seed) {
        const auto a = makeTemplate(syntheticFinger(seed, 45));
        const auto b = makeTemplate(syntheticFinger(seed + 100, 45));
        const MatchResult r = matchTemplates(a, b);
        // Unrelated seeds may either be refused with kMatchNoMatch or pass with a low score. Any
        // refusal must report zero pairs.
        EXPECT_TRUE(r.status == kMatchNoMatch || r.score < 1600)
            << seed << ": status " << r.status << " score " << r.score;
        if (r.status != 0) {
            EXPECT_EQ(r.pairCount, 0);
        }
    }
}

TEST(MatchDriver, CountStatuses) {
    const auto good = makeTemplate(syntheticFinger(3, 30));
    auto withCount = [](int32_t n) { return makeTemplate(syntheticFinger(4, n)); };
    struct Case {
        int32_t probeCount;
        int32_t otherCount;
        int32_t status;
    };
    // matchOneWay: probe below 8 -> 5; other below 4 -> 6; other 4..7 -> 11.
    const Case cases[] = {{7, 30, kMatchBadProbe}, {30, 3, kMatchOtherTooFew},
                          {30, 5, kMatchTooFewMinutiae}, {30, 0, kMatchOtherTooFew}};
    for (const Case& c : cases) {
        // A count of 30 reuses the seed-3 template, so only the side under test has an unusual
        // count.
        const auto probe = c.probeCount == 30 ? good : withCount(c.probeCount);
        const auto other = c.otherCount == 30 ? good : withCount(c.otherCount);
        const MatchResult r = matchOneWay(probe, other);
        EXPECT_EQ(r.status, c.status) << c.probeCount << "/" << c.otherCount;
        // Every refusal, whichever side causes it, reports a zero score and zero pairs.
        EXPECT_EQ(r.score, 0);
        EXPECT_EQ(r.pairCount, 0);
    }
}

TEST(MatchDriver, HeaderStatusesOfTheOtherTemplateAndProbeRefusals) {
    const auto good = makeTemplate(syntheticFinger(5, 30));
    auto tooMany = good;
    tooMany[13] = 141;
    auto smallForm = good;
    smallForm[19] = 62;
    auto centreZero = good;
    centreZero[14] = 0;
    centreZero[15] = 0;
    auto centreWide = good;
    // Bytes 14 and 15 hold the centre as a 16-bit value, low byte first: 1 and 2 give 513, and 0
    // and 2 give 512.
    centreWide[14] = 1;  // 513
    centreWide[15] = 2;
    auto centreMax = good;
    centreMax[14] = 0;  // 512: fits the index exactly
    centreMax[15] = 2;
    struct Case {
        const std::vector<uint8_t>* bad;
        int32_t asOther;
    };
    const Case cases[] = {{&tooMany, kMatchTooManyMinutiae},
                          {&smallForm, kMatchSmallTemplateForm},
                          {&centreZero, kMatchCentreOutOfRange},
                          {&centreWide, kMatchCentreOutOfRange}};
    for (const Case& c : cases) {
        // The same faulty template gives its specific status as the other side but is always
        // reported as kMatchBadProbe when it is the probe.
        EXPECT_EQ(matchOneWay(good, *c.bad).status, c.asOther);
        EXPECT_EQ(matchOneWay(*c.bad, good).status, kMatchBadProbe);
    }
    EXPECT_EQ(matchOneWay(centreMax, good).status, 0);
    EXPECT_EQ(matchOneWay(good, centreMax).status, 0);
}

TEST(MatchDriver, StatusOfTheSecondWayScoreOfTheBetter) {
    // A 5-minutia template: as the other side it gives 11, as the probe 5.
    const auto good = makeTemplate(syntheticFinger(6, 30));
    const auto few = makeTemplate(syntheticFinger(7, 5));
    // matchTemplates(good, few) reports kMatchBadProbe, which matches few being used as the probe
    // in the second direction.
    MatchResult r = matchTemplates(good, few);
    EXPECT_EQ(r.status, kMatchBadProbe);
    r = matchTemplates(few, good);
    EXPECT_EQ(r.status, kMatchTooFewMinutiae);
    EXPECT_EQ(r.score, 0);

    // Both ways succeed: the score is the larger one-way score, the pair
    // count that of the second way.
    const auto base = syntheticFinger(8, 40);
    const auto a = makeTemplate(base);
    // b keeps only the first 25 of a's 40 minutiae, so both directions share real pairs and both
    // are expected to succeed.
    auto partial = base;
    partial.resize(25);
    const auto b = makeTemplate(partial);
    const MatchResult ab = matchOneWay(a, b);
    const MatchResult ba = matchOneWay(b, a);
    ASSERT_EQ(ab.status, 0);
    ASSERT_EQ(ba.status, 0);
    const MatchResult both = matchTemplates(a, b);
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.score, std::max(ab.score, ba.score));
    EXPECT_EQ(both.pairCount, ba.pairCount);
}

TEST(MatchDriver, OneWayFailureAgainstSuccessTheOtherWay) {
    // Partial overlaps with foreign minutiae: some succeed one way only.
    int32_t firstOnly = 0;
    int32_t secondOnly = 0;
    // The search stops once each kind of one-way success has been seen twice, or after 1000 seeds.
    for (uint32_t seed = 0; seed < 1000 && (firstOnly < 2 || secondOnly < 2); ++seed) {
        std::mt19937 rng(seed);
        const auto a = syntheticFinger(seed, 30 + static_cast<int32_t>(rng() % 30));
        std::vector<Minutia> b;
        for (const Minutia& m : a) {
            // b keeps about two thirds of a's minutiae right of x = 40, then gains 6 to 15
            // minutiae from an unrelated seed. The partial overlap and the foreign points make the
            // two directions disagree for some seeds.
            if (m.x > 40 && rng() % 3 != 0) {
                b.push_back(m);
            }
        }
        for (const Minutia& m : syntheticFinger(seed + 77777, 6 + static_cast<int32_t>(rng() % 10))) {
            b.push_back(m);
        }
        testing::sortForTemplate(b);
        const auto ta = makeTemplate(a);
        const auto tb = makeTemplate(b);
        const MatchResult forward = matchOneWay(ta, tb);
        const MatchResult backward = matchOneWay(tb, ta);
        // Only seeds where exactly one direction succeeds are checked.
        if ((forward.status == 0) == (backward.status == 0)) {
            continue;
        }
        const MatchResult both = matchTemplates(ta, tb);
        // Even when only the forward direction succeeds, the combined status is the backward one,
        // while the score still takes the forward result.
        EXPECT_EQ(both.status, backward.status) << seed;
        EXPECT_EQ(both.score, std::max(forward.score, backward.score)) << seed;
        EXPECT_EQ(both.pairCount, backward.pairCount) << seed;
        if (forward.status == 0) {
            EXPECT_EQ(backward.status, kMatchNoMatch);
            EXPECT_GT(both.score, 0);
            ++firstOnly;
        } else {
            ++secondOnly;
        }
    }
    EXPECT_GT(firstOnly, 0);
    EXPECT_GT(secondOnly, 0);
}

TEST(MatchDriver, TruncatedAndShortBuffersNeverReadOutside) {
    const auto full = makeTemplate(syntheticFinger(9, 60));
    // Every length from empty to one byte short of the last entry is refused.
    const std::size_t needed = 32 + 4 * 60;
    for (std::size_t len = 0; len < needed; ++len) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        const MatchResult asOther = matchOneWay(full, cut);
        EXPECT_NE(asOther.status, 0) << len;
        EXPECT_EQ(matchOneWay(cut, full).status, kMatchBadProbe) << len;
    }
    const std::vector<uint8_t> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(needed));
    // Exactly 272 bytes are enough, so nothing after the last entry is needed.
    EXPECT_EQ(matchTemplates(exact, full).status, 0);
    // A 20-byte zero buffer reaches count byte 13, which reads 0, and is reported as too few. A
    // 10-byte buffer ends before that byte and is reported as truncated.
    EXPECT_EQ(matchOneWay(full, std::vector<uint8_t>(20, 0)).status, kMatchOtherTooFew);
    EXPECT_EQ(matchOneWay(full, std::vector<uint8_t>(10, 0)).status, kMatchTruncatedTemplate);
}

TEST(MatchDriver, ArbitraryBytesGiveAStatus) {
    std::mt19937 rng(77);
    std::vector<uint8_t> a(600);
    std::vector<uint8_t> b(600);
    for (int round = 0; round < 300; ++round) {
        for (auto& v : a) {
            v = static_cast<uint8_t>(rng());
        }
        for (auto& v : b) {
            v = static_cast<uint8_t>(rng());
        }
        // Keep the header plausible often enough to reach the later stages.
        if (round % 2 == 0) {
            // On even rounds, count 8..140, a small value in byte 15 and form byte 140 help random
            // records get past the header checks. Any status is accepted; only the score range is
            // asserted.
            a[13] = static_cast<uint8_t>(8 + rng() % 133);
            b[13] = static_cast<uint8_t>(8 + rng() % 133);
            a[15] = b[15] = static_cast<uint8_t>(rng() % 3);
            a[19] = b[19] = 140;
        }
        const MatchResult r = matchTemplates(a, b);
        EXPECT_GE(r.score, 0);
        EXPECT_LE(r.score, 9999);
    }
}

TEST(MatchDriver, ComparesOnSeveralThreadsAtOnce) {
    const auto base = syntheticFinger(11, 50);
    const auto a = makeTemplate(base);
    const auto b = makeTemplate(transformed(base, -3, -7, 5));
    const MatchResult expected = matchTemplates(a, b);
    std::vector<MatchResult> results(4);
    std::vector<std::thread> threads;
    for (auto& out : results) {
        // Each thread writes only its own element of results, and a and b are only read. The joins
        // finish before any result is checked, and every result must equal the single-threaded
        // one.
        threads.emplace_back([&out, &a, &b] {
            for (int k = 0; k < 20; ++k) {
                out = matchTemplates(a, b);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (const MatchResult& r : results) {
        EXPECT_EQ(r.status, expected.status);
        EXPECT_EQ(r.score, expected.score);
        EXPECT_EQ(r.pairCount, expected.pairCount);
    }
}

}  // namespace
}  // namespace brellin
