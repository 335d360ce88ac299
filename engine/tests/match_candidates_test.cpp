#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "match/candidate_pairs.h"
#include "match_test_templates.h"

namespace brellin {
namespace {

NeighbourMatch entry(int32_t points, int32_t dr, int32_t other, int32_t db = 0, int32_t dd = 0) {
    return NeighbourMatch{points, dr, db, dd, static_cast<uint8_t>(other)};
}

TEST(SettleNeighbourMatches, CountSumAndAgreement) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, NeighbourMatch>> firstEntries;  // row, entry
        int32_t matched;
    };
    const Case cases[] = {
        {"one neighbour", {{0, entry(30, 0, 1)}}, 0},
        {"sum 9", {{0, entry(4, 0, 1)}, {3, entry(5, 0, 2)}}, 0},
        {"sum 10", {{0, entry(4, 0, 1)}, {3, entry(6, 0, 2)}}, 2},
        {"direction +5 and -4", {{1, entry(20, 5, 1)}, {2, entry(20, -4, 2)}}, 0},
        {"direction +4 and -4", {{1, entry(20, 4, 1)}, {2, entry(20, -4, 2)}}, 2},
        {"distance 16 apart", {{1, entry(20, 0, 1, 0, 8)}, {2, entry(20, 0, 2, 0, -8)}}, 2},
        {"distance 17 apart", {{1, entry(20, 0, 1, 0, 9)}, {2, entry(20, 0, 2, 0, -8)}}, 0},
        {"third agrees with second",
         {{0, entry(20, 30, 1)}, {1, entry(20, 0, 2)}, {2, entry(20, 3, 3)}},
         3},
        {"four need no agreement",
         {{0, entry(5, 40, 1)}, {2, entry(5, -40, 2)}, {4, entry(5, 0, 3)}, {6, entry(5, 20, 4)}},
         4},
    };
    for (const Case& c : cases) {
        NeighbourMatchTable table{};
        int32_t sum = 0;
        for (const auto& [row, e] : c.firstEntries) {
            table[static_cast<std::size_t>(row)][0] = e;
            sum += e.similarity;
        }
        const SettledMatches r = settleNeighbourMatches(table, 10);
        EXPECT_EQ(r.matched, c.matched) << c.name;
        if (r.matched != 0) {
            EXPECT_EQ(r.sum, sum) << c.name;
        }
    }
}

TEST(SettleNeighbourMatches, SharedNeighbourGoesToTheBetterThenLowerRow) {
    NeighbourMatchTable table{};
    // Rows 2 and 5 both name other neighbour 7 with equal points: row 2
    // keeps it, row 5 falls back to its second entry.
    table[2][0] = entry(20, 0, 7);
    table[5][0] = entry(20, 1, 7);
    table[5][1] = entry(12, 2, 9);
    // Row 6 names 8 with fewer points than row 1: row 6 loses it.
    table[1][0] = entry(25, 0, 8);
    table[6][0] = entry(15, 0, 8);
    const SettledMatches r = settleNeighbourMatches(table, 10);
    EXPECT_EQ(table[2][0].otherNeighbour, 7);
    EXPECT_EQ(table[5][0].otherNeighbour, 9);
    EXPECT_EQ(table[5][1].similarity, 0);
    EXPECT_EQ(table[6][0].similarity, 0);
    EXPECT_EQ(r.matched, 3);
    EXPECT_EQ(r.sum, 25 + 20 + 12);
}

TEST(InsertCandidate, KeepsFourAndReplacesTheFirstWeakest) {
    PairList list{};
    NeighbourMatchTable table{};
    table[3][0] = entry(17, 0, 42);
    for (const int32_t score : {20, 15, 15, 30}) {
        insertCandidate(list, score, score, table);
    }
    ASSERT_EQ(list.count, 4);
    insertCandidate(list, 99, 15, table);  // equal to the weakest: not taken
    EXPECT_EQ(list.candidates[1].partner, 15);
    EXPECT_EQ(list.candidates[2].partner, 15);
    insertCandidate(list, 77, 16, table);  // replaces the first of the two 15s
    EXPECT_EQ(list.candidates[1].partner, 77);
    EXPECT_EQ(list.candidates[1].score, 16);
    EXPECT_EQ(list.candidates[1].altScore, 16);
    EXPECT_EQ(list.candidates[1].neighbourScores[3], 17);
    EXPECT_EQ(list.candidates[1].neighbourPartners[3], 42);
    EXPECT_EQ(list.candidates[1].neighbourScores[0], 0);
    EXPECT_EQ(list.candidates[2].partner, 15);
    EXPECT_EQ(list.count, 4);
}

// Two single-minutia neighbourhoods: probe minutia 0 with one neighbour in
// slot k, other minutia 0 with one neighbour in slot m.
struct SlotPairFixture : ::testing::Test {
    std::unique_ptr<MatchSide> probe = std::make_unique<MatchSide>();
    std::unique_ptr<MatchSide> other = std::make_unique<MatchSide>();

    void SetUp() override {
        for (MatchSide* side : {probe.get(), other.get()}) {
            side->nodes.fill(kEmptyNode);
            side->header.minutiaCount = 8;
            for (auto& node : side->nodes) {
                node.direction = 0;
                node.x = 0;
                node.y = 0;
            }
        }
    }
    void setSlot(MatchSide& side, int32_t slot, uint32_t distance, int32_t angle, int32_t relative) {
        side.nodes[0].neighbours[static_cast<std::size_t>(slot)] =
            NeighbourSlot{1, static_cast<uint8_t>(angle), distance, relative};
    }
    int32_t compare() {
        NeighbourMatchTable table{};
        initMatcher();
        const auto tol = slotTolerances(matcherTables(), probe->nodes[0]);
        compareNeighbourhoods(0, 0, *probe, *other, tol, table);
        for (const auto& row : table) {
            if (row[0].similarity != 0) {
                return row[0].similarity;
            }
        }
        return 0;
    }
};

TEST_F(SlotPairFixture, SlotsCompareWithTheirTwoSideNeighboursOnly) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 7}, {0, 0}, {0, 1}, {7, 0}, {7, 6}};
    for (const auto& [k, m] : cases) {
        SetUp();
        setSlot(*probe, k, 40, 16 * k + 8, 3);
        setSlot(*other, m, 40, 16 * k + 8, 3);
        EXPECT_EQ(compare(), 30) << k << " vs " << m;
    }
    SetUp();
    setSlot(*probe, 0, 40, 8, 3);
    setSlot(*other, 2, 40, 8, 3);
    EXPECT_EQ(compare(), 0);
}

TEST_F(SlotPairFixture, DirectionToleranceWidensForNearNeighbours) {
    struct Case {
        uint32_t distance;
        int32_t relativeDifference;
        bool matched;
    };
    const Case cases[] = {{24, 9, true}, {24, 10, false}, {25, 8, true}, {25, 9, false}, {24, -9, true}};
    for (const Case& c : cases) {
        SetUp();
        setSlot(*probe, 2, c.distance, 40, 10 + c.relativeDifference);
        setSlot(*other, 2, c.distance, 40, 10);
        EXPECT_EQ(compare() > 0, c.matched) << c.distance << " / " << c.relativeDifference;
    }
}

// The slots of the three positions of each column, sorted by distance, with
// the start table: every slot of positions k - 1, k, k + 1 once with its
// step, distances never falling, and start[d] the first entry at distance d
// or more. Spread minutiae give slots beyond the table's 256.
TEST(IndexSlotsByDistance, SortedColumnsAndStartTable) {
    for (const int32_t spread : {1, 4}) {
        auto minutiae = testing::syntheticFinger(37, 45);
        for (Minutia& m : minutiae) {
            m.x *= spread;
            m.y *= spread / 2 + 1;
        }
        const auto side = testing::prepareSide(minutiae, 511, 511);
        ASSERT_NE(side, nullptr);
        const MatchSide& s = side->side;
        bool longSlots = false;
        for (std::size_t k = 0; k < kNeighbourSlotCount; ++k) {
            std::vector<std::tuple<int32_t, int32_t, int32_t>> want;  // (distance, minutia, step)
            for (int32_t step = 0; step < 3; ++step) {
                const std::size_t m = (k + static_cast<std::size_t>(step) + 7) & 7;
                for (int32_t l = 0; l < s.count(); ++l) {
                    const NeighbourSlot& slot = s.nodes[static_cast<std::size_t>(l)].neighbours[m];
                    if (slot.index < s.count() && slot.index != l) {
                        want.emplace_back(static_cast<int32_t>(slot.distance), l, step);
                        longSlots = longSlots || slot.distance >= kSlotStartRange;
                    }
                }
            }
            const SlotColumns& column = s.slots.columns[k];
            ASSERT_EQ(s.slots.sizes[k], static_cast<int32_t>(want.size())) << k;
            std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
            for (std::size_t at = 0; at < want.size(); ++at) {
                const auto l = static_cast<std::size_t>(column.nodeStep[at] & 255U);
                const auto step = static_cast<std::size_t>(column.nodeStep[at] >> 8);
                ASSERT_LT(step, 3U);
                const NeighbourSlot& slot = s.nodes[l].neighbours[(k + step + 7) & 7];
                EXPECT_EQ(column.distance[at], static_cast<int32_t>(slot.distance));
                EXPECT_EQ(column.directionAngle[at] >> 8, slot.angle);
                EXPECT_EQ(static_cast<int8_t>(column.directionAngle[at] & 255U), slot.relativeDirection);
                if (at > 0) {
                    EXPECT_LE(column.distance[at - 1], column.distance[at]) << k << " at " << at;
                }
                got.emplace_back(column.distance[at], static_cast<int32_t>(l), static_cast<int32_t>(step));
            }
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << k;
            for (int32_t d = 0; d <= kSlotStartRange; ++d) {
                const auto first =
                    std::count_if(want.begin(), want.end(), [d](const auto& e) { return std::get<0>(e) < d; });
                ASSERT_EQ(s.slots.start[k][static_cast<std::size_t>(d)], first) << k << " d " << d;
            }
        }
        EXPECT_EQ(longSlots, spread > 1);
    }
}

// findCandidatePairs against its plain rule: every other minutia of the
// window compared slot by slot, settled and inserted in index order.
TEST(FindCandidatePairs, EqualsThePlainSearchOverTheWindow) {
    initMatcher();
    const MatcherTables& tables = matcherTables();
    const auto base = testing::syntheticFinger(41, 55);
    // The last has more than 64 minutiae (sets of minutiae in several words).
    const std::vector<std::vector<Minutia>> others = {base, testing::transformed(base, 5, 7, -9),
                                                      testing::syntheticFinger(42, 50), testing::syntheticFinger(43, 90)};
    const auto probe = testing::prepareSide(base);
    ASSERT_NE(probe, nullptr);
    for (const auto& minutiae : others) {
        const auto other = testing::prepareSide(minutiae);
        ASSERT_NE(other, nullptr);
        const MatchSide& p = probe->side;
        const MatchSide& o = other->side;
        auto got = std::make_unique<PairLists>();
        auto want = std::make_unique<PairLists>();
        findCandidatePairs(tables, p, o, other->index, *got);
        const int32_t xw = (4 * std::max(p.header.centreX, o.header.centreX)) / 3;
        const int32_t yw = (4 * std::max(p.header.centreY, o.header.centreY)) / 3;
        int32_t found = 0;
        for (int32_t i = 0; i < p.count(); ++i) {
            const MatchNode& pi = p.nodes[static_cast<std::size_t>(i)];
            const auto tolerances = slotTolerances(tables, pi);
            PairList& list = (*want)[static_cast<std::size_t>(i)];
            const int32_t last = std::min(lastIndexAtLeast(other->index, pi.x - xw), o.count() - 1);
            for (int32_t l = firstIndexFrom(other->index, pi.x + xw); l <= last; ++l) {
                const MatchNode& ol = o.nodes[static_cast<std::size_t>(l)];
                if (ol.y < pi.y - yw || ol.y > pi.y + yw || std::abs(pi.x - ol.x) > xw) {
                    continue;
                }
                NeighbourMatchTable table{};
                compareNeighbourhoods(i, l, p, o, tolerances, table);
                const SettledMatches settled = settleNeighbourMatches(table, 10);
                if (settled.matched >= 2) {
                    insertCandidate(list, l, settled.sum, table);
                }
            }
            const PairList& g = (*got)[static_cast<std::size_t>(i)];
            ASSERT_EQ(g.count, list.count) << i;
            found += g.count;
            for (std::size_t c = 0; c < g.count; ++c) {
                const PairCandidate& a = g.candidates[c];
                const PairCandidate& b = list.candidates[c];
                EXPECT_EQ(a.partner, b.partner) << i;
                EXPECT_EQ(a.score, b.score) << i;
                EXPECT_EQ(a.neighbourScores, b.neighbourScores) << i;
                EXPECT_EQ(a.neighbourPartners, b.neighbourPartners) << i;
            }
        }
        EXPECT_GT(found, 0);
    }
}

TEST(FindCandidatePairs, IdenticalTemplatesFindTheirOwnCopy) {
    const auto side = testing::prepareSide(testing::syntheticFinger(31, 50));
    ASSERT_NE(side, nullptr);
    initMatcher();
    auto pairs = std::make_unique<PairLists>();
    findCandidatePairs(matcherTables(), side->side, side->side, side->index, *pairs);
    int32_t fullNeighbourhoods = 0;
    for (int32_t i = 0; i < side->side.count(); ++i) {
        const MatchNode& node = side->side.nodes[static_cast<std::size_t>(i)];
        const bool full = std::all_of(node.neighbours.begin(), node.neighbours.end(),
                                      [](const NeighbourSlot& s) { return s.index != kNoIndex; });
        const PairList& list = (*pairs)[static_cast<std::size_t>(i)];
        const auto own = std::find_if(list.candidates.begin(), list.candidates.begin() + list.count,
                                      [i](const PairCandidate& c) { return c.partner == i; });
        if (!full) {
            continue;
        }
        ++fullNeighbourhoods;
        ASSERT_NE(own, list.candidates.begin() + list.count) << i;
        EXPECT_EQ(own->score, 240) << i;
        for (int32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(own->neighbourScores[static_cast<std::size_t>(k)], 30);
            EXPECT_EQ(own->neighbourPartners[static_cast<std::size_t>(k)], node.neighbours[static_cast<std::size_t>(k)].index);
        }
    }
    EXPECT_GT(fullNeighbourhoods, 5);
}

}  // namespace
}  // namespace brellin
