/*
 * Tests the preparation stages that turn a template record into match data. decodeTemplate fills a
 * header and a node array, buildXIndex indexes the nodes by x, and the neighbour slots and
 * pairwise polar relations are built from those. The tests check decoded fields and refusal
 * statuses, the index lookups and their clamping, which minutia lands in which sector slot, and
 * that polarOf agrees with polarInFrame. They also check that the fused one-pass build matches the
 * two separate stages. Each test follows the same call order: clearNodes, decodeTemplate,
 * buildXIndex, then neighbourhoods and relations.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "geometry.h"
#include "match/candidate_pairs.h"
#include "match/neighbourhoods.h"
#include "match/relations.h"
#include "match/template_decoding.h"
#include "match/x_index.h"
#include "match_test_templates.h"

namespace brellin {
namespace {

using testing::makeTemplate;
using testing::prepareSide;

// Eight minutiae (the decoder's minimum) with the given ones first.
std::vector<Minutia> padded(std::vector<Minutia> first) {
    // Fillers are appended after the given minutiae, so those keep their leading positions. Each
    // filler has its own x, from -60 to -74, all left of the origin.
    const Minutia fillers[] = {{-60, -100, 3, true}, {-62, 100, 5, true}, {-64, -20, 7, true},
                               {-66, 40, 9, true},   {-68, -60, 11, true}, {-70, 70, 13, true},
                               {-72, 0, 15, true},   {-74, -130, 17, true}};
    for (const Minutia& m : fillers) {
        // The size is checked before each push: three given minutiae receive the first five
        // fillers, and eight or more receive none.
        if (first.size() >= 8) {
            break;
        }
        first.push_back(m);
    }
    return first;
}

TEST(MatchDecoding, FieldsAndStatuses) {
    // The kept values include wide coordinates (±300, -511) and directions 0, 64 and 127, and the
    // test expects each to come back unchanged.
    auto record = makeTemplate(padded({{300, -7, 127, true}, {-300, 5, 64, false}, {0, -511, 0, true}}),
                               124, 146);
    DecodedHeader header;
    MatchNodes nodes;
    // Nodes are cleared first because the decoder writes only the first minutiaCount nodes; the
    // check on node 8 relies on that.
    clearNodes(nodes);
    ASSERT_EQ(decodeTemplate(record, header, nodes), 0);
    EXPECT_EQ(header.minutiaCount, 8);
    EXPECT_EQ(header.centreX, 124);
    EXPECT_EQ(header.centreY, 146);
    EXPECT_EQ(header.minutiaLimit, 140);
    EXPECT_EQ(nodes[0].x, 300);
    EXPECT_EQ(nodes[0].y, -7);
    EXPECT_EQ(nodes[0].direction, 127);
    EXPECT_EQ(nodes[1].x, -300);
    EXPECT_EQ(nodes[1].direction, 64);
    EXPECT_EQ(nodes[2].y, -511);
    // Nodes behind the count keep the empty pattern.
    EXPECT_EQ(nodes[8].neighbours[0].index, kNoIndex);
    EXPECT_EQ(nodes[8].neighbours[0].distance, kNoDistance);

    // Each case overwrites one byte of a valid record. From these cases, byte 13 is the minutia
    // count (7 and 141 both fail, so 8..140 is accepted) and byte 19 is the form byte.
    struct Case {
        std::size_t byte;
        uint8_t value;
        int32_t status;
    };
    const Case cases[] = {{13, 7, kMatchTooFewMinutiae},   {13, 141, kMatchTooManyMinutiae},
                          {19, 62, kMatchSmallTemplateForm}, {14, 0, kMatchCentreOutOfRange},
                          {15, 3, kMatchCentreOutOfRange}};
    for (const Case& c : cases) {
        auto bad = record;
        bad[c.byte] = c.value;
        // Clearing byte 15 as well makes the whole two-byte centre zero, whatever its high byte
        // was.
        if (c.byte == 14) {
            bad[15] = 0;
        }
        EXPECT_EQ(decodeTemplate(bad, header, nodes), c.status) << c.byte << "=" << int{c.value};
    }
    // The count is checked before the buffer: a 32-entry claim in a buffer
    // holding 8 entries is refused without reading past it.
    auto claim = std::vector<uint8_t>(record.begin(), record.begin() + 32 + 4 * 8);
    claim[13] = 32;
    EXPECT_EQ(decodeTemplate(claim, header, nodes), kMatchTruncatedTemplate);
    claim[13] = 8;
    EXPECT_EQ(decodeTemplate(claim, header, nodes), 0);
}

// The nodes are in descending x. Shifted by centreX 10 they stand at 15, 15 and 12, and the
// expected entries change just past those positions: 2 up to 12, 1 from 13 to 15, and 0 from 16.
TEST(MatchDecoding, XIndexWindows) {
    DecodedHeader header;
    header.minutiaCount = 3;
    header.centreX = 10;
    MatchNodes nodes;
    clearNodes(nodes);
    nodes[0].x = 5;
    nodes[1].x = 5;
    nodes[2].x = 2;
    XIndex index;
    buildXIndex(header, nodes, index);
    for (int32_t p = 0; p < 20; ++p) {
        const int32_t expected = p >= 16 ? 0 : (p >= 13 ? 1 : 2);
        EXPECT_EQ(index.entries[static_cast<std::size_t>(p)], expected) << p;
    }
    // 3 plus the centre 10 is 13, and entry 13 holds 1.
    EXPECT_EQ(lastIndexAtLeast(index, 3), 1);
    EXPECT_EQ(lastIndexAtLeast(index, -15), 2);  // left of the index: N - 1
    EXPECT_EQ(lastIndexAtLeast(index, 40), 0);   // right of it: the last entry
    EXPECT_EQ(firstIndexFrom(index, 3), 0);
    EXPECT_EQ(firstIndexFrom(index, -15), 2);    // entry [0]
    EXPECT_EQ(firstIndexFrom(index, 40), 0);
    // Positions beyond the index are clamped to its ends.
    nodes[0].x = 300;
    nodes[2].x = -300;
    buildXIndex(header, nodes, index);
    EXPECT_EQ(index.entries[19], 0);
    EXPECT_EQ(index.entries[0], 2);
}

// The expected slots fit 16 bearing steps per slot: bearing 32 falls in slot 2, 16 in slot 1 and
// 75 in slot 4.
TEST(MatchNeighbourhoods, SlotsHoldTheNearestPerSector) {
    // Minutia 0 pointing along +x; 1 below it (bearing 32, slot 2), 2
    // coincident with 0, 3 far to its left.
    const auto prepared = prepareSide(padded({{0, 0, 0, true},
                                              {0, 20, 10, true},
                                              {0, 0, 5, true},
                                              {-50, 0, 0, true}}));
    ASSERT_NE(prepared, nullptr);
    const MatchNodes& nodes = prepared->side.nodes;
    const NeighbourSlot& below = nodes[0].neighbours[2];
    EXPECT_EQ(below.index, 1);
    // relativeDirection is the neighbour's direction minus the node's own: 10 - 0 here, and 0 - 5
    // = -5 for node 2 looking back at node 0.
    EXPECT_EQ(below.distance, 20U);
    EXPECT_EQ(below.angle, 32);
    EXPECT_EQ(below.relativeDirection, 10);
    // The coincident minutia: bearing 16 - 0 from 0; from it, the back
    // bearing by the formula 16 + (0 - 5) + 192 = 203 -> 75, slot 4.
    EXPECT_EQ(nodes[0].neighbours[1].index, 2);
    EXPECT_EQ(nodes[0].neighbours[1].distance, 0U);
    EXPECT_EQ(nodes[0].neighbours[1].angle, 16);
    EXPECT_EQ(nodes[2].neighbours[4].index, 0);
    EXPECT_EQ(nodes[2].neighbours[4].angle, 75);
    EXPECT_EQ(nodes[2].neighbours[4].relativeDirection, -5);
    // Node 3 at (-50, 0) wins slot 4 over the fillers, which also lie to the left but at least 60
    // away.
    EXPECT_EQ(nodes[0].neighbours[4].index, 3);
    EXPECT_EQ(nodes[0].neighbours[4].distance, 50U);
}

TEST(MatchNeighbourhoods, HorizontalWindowAndUnlimitedVerticalReach) {
    // x = 100 and x = -121 differ by 221: never neighbours; -120 is.
    for (const int32_t farX : {-121, -120}) {
        // Nodes 1 to 6 sit 150 to 250 above or below, so node 0 is the only candidate at bearing 0
        // from the far node. Whether it appears depends only on the horizontal window.
        const auto prepared = prepareSide({{100, 0, 0, true},
                                           {90, 200, 0, true},
                                           {90, -200, 0, true},
                                           {80, 150, 0, true},
                                           {80, -150, 0, true},
                                           {70, 250, 0, true},
                                           {70, -250, 0, true},
                                           {farX, 0, 0, true}});
        ASSERT_NE(prepared, nullptr);
        const MatchNode& far = prepared->side.nodes[7];
        const bool seesFirst = far.neighbours[0].index == 0;  // to the right: bearing 0
        EXPECT_EQ(seesFirst, farX == -120) << farX;
    }
    // 300 pixels straight below, nothing nearer in that sector.
    const auto prepared = prepareSide({{110, -150, 0, true},
                                       {100, -150, 0, true},
                                       {90, -150, 0, true},
                                       {80, -150, 0, true},
                                       {70, -150, 0, true},
                                       {60, -150, 0, true},
                                       {50, -150, 0, true},
                                       {50, 150, 0, true}},
                                      124, 300);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->side.nodes[6].neighbours[2].index, 7);
    EXPECT_EQ(prepared->side.nodes[6].neighbours[2].distance, 300U);
}

TEST(MatchRelations, EqualPolarInFrameForEveryPair) {
    // The appended copy of minutia 5 and the aligned columns and rows give zero distances and zero
    // axis offsets. The list, now 61 long, is sorted again so it stays in template order.
    auto minutiae = testing::syntheticFinger(3, 60);
    minutiae.push_back(minutiae[5]);  // a coincident pair
    minutiae[20].x = minutiae[21].x;  // same column
    minutiae[30].y = minutiae[31].y;  // same row
    testing::sortForTemplate(minutiae);
    const auto prepared = prepareSide(minutiae);
    ASSERT_NE(prepared, nullptr);
    const MatchSide& side = prepared->side;
    for (int32_t a = 0; a < side.count(); ++a) {
        for (int32_t b = 0; b < side.count(); ++b) {
            const MatchNode& na = side.nodes[static_cast<std::size_t>(a)];
            const MatchNode& nb = side.nodes[static_cast<std::size_t>(b)];
            // Every ordered pair is compared, including a == b, where the offset is zero.
            // polarInFrame takes the offset of a from b and a's direction, and polarOf(a, b) must
            // give the same distance and bearing.
            const VectorPolar want = polarInFrame(na.x - nb.x, na.y - nb.y, na.direction);
            const VectorPolar got = side.polarOf(a, b);
            ASSERT_EQ(got.distance, want.distance) << a << "," << b;
            ASSERT_EQ(got.bearing, want.bearing) << a << "," << b;
        }
    }
}

// The one-pass preparation gives the same slots and relations as the two
// stages it stands for, also for coincident minutiae, shared rows and
// columns, offsets beyond the tables and the 220 horizontal window, and the
// slot lists it collects are those collected from the slots afterwards.
TEST(MatchNeighbourhoods, OnePassEqualsNeighbourhoodsThenRelations) {
    // Twelve seeds give 35 to 90 minutiae. Every third seed stretches coordinates by 3 in x and 2
    // in y, beyond the 220 window. Even seeds push three minutiae to ±470..500, and each seed also
    // adds a copy and a shared row and column.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        auto minutiae = testing::syntheticFinger(seed, 30 + static_cast<int32_t>(seed) * 5);
        if (seed % 3 == 0) {
            for (Minutia& m : minutiae) {
                m.x *= 3;
                m.y *= 2;
            }
        }
        minutiae.push_back(minutiae[3]);
        minutiae[10].x = minutiae[11].x;
        minutiae[14].y = minutiae[15].y;
        if (seed % 2 == 0) {
            minutiae[0].x = 480;
            minutiae[1].y = -470;
            minutiae[2].x = -500;
        }
        testing::sortForTemplate(minutiae);
        const auto record = makeTemplate(minutiae, 511, 511);
        auto split = std::make_unique<testing::PreparedSide>();
        auto fused = std::make_unique<testing::PreparedSide>();
        // Both sides are decoded and indexed the same way, so any difference can come only from
        // the build path that follows.
        for (auto* p : {split.get(), fused.get()}) {
            clearNodes(p->side.nodes);
            ASSERT_EQ(decodeTemplate(record, p->side.header, p->side.nodes), 0);
            buildXIndex(p->side.header, p->side.nodes, p->index);
        }
        // The split path builds slots, then relations, and then collectSlots reads the finished
        // slots. The fused path fills its SlotLists during the single pass through the pointer it
        // is given.
        buildNeighbourhoods(split->side.header, split->side.nodes, split->index);
        buildRelations(split->side);
        auto collected = std::make_unique<SlotLists>();
        buildNeighbourhoodsAndRelations(fused->side, fused->index, collected.get());
        auto fromSlots = std::make_unique<SlotLists>();
        collectSlots(split->side, *fromSlots);
        // counts and sizes are compared in full. records and bins are compared only up to
        // sizes[m], so entries beyond a list's size may differ.
        ASSERT_EQ(collected->counts, fromSlots->counts) << seed;
        ASSERT_EQ(collected->sizes, fromSlots->sizes) << seed;
        for (std::size_t m = 0; m < kNeighbourSlotCount; ++m) {
            for (std::size_t e = 0; e < fromSlots->sizes[m]; ++e) {
                ASSERT_EQ(collected->records[m][e], fromSlots->records[m][e]) << seed << ": " << m << " " << e;
                ASSERT_EQ(collected->bins[m][e], fromSlots->bins[m][e]) << seed << ": " << m << " " << e;
            }
        }
        const int32_t n = split->side.count();
        for (int32_t a = 0; a < n; ++a) {
            for (std::size_t k = 0; k < kNeighbourSlotCount; ++k) {
                const NeighbourSlot& want = split->side.nodes[static_cast<std::size_t>(a)].neighbours[k];
                const NeighbourSlot& got = fused->side.nodes[static_cast<std::size_t>(a)].neighbours[k];
                ASSERT_EQ(got.index, want.index) << seed << ": " << a << " slot " << k;
                ASSERT_EQ(got.angle, want.angle) << seed << ": " << a << " slot " << k;
                ASSERT_EQ(got.distance, want.distance) << seed << ": " << a << " slot " << k;
                ASSERT_EQ(got.relativeDirection, want.relativeDirection) << seed << ": " << a << " slot " << k;
            }
            for (int32_t b = 0; b < n; ++b) {
                ASSERT_EQ(fused->side.polarOf(a, b).distance, split->side.polarOf(a, b).distance);
                ASSERT_EQ(fused->side.polarOf(a, b).bearing, split->side.polarOf(a, b).bearing);
                const MatchNode& na = split->side.nodes[static_cast<std::size_t>(a)];
                const MatchNode& nb = split->side.nodes[static_cast<std::size_t>(b)];
                // Row a of nearBox holds one bit per b: bit b % 64 of word b / 64. The bit must be
                // set exactly when both axis offsets are at most 150. For example, offsets (150,
                // -150) and a == b set it, and (151, 0) leaves it clear. Both builds are checked.
                const bool near = std::abs(na.x - nb.x) <= 150 && std::abs(na.y - nb.y) <= 150;
                for (const auto* side : {&split->side, &fused->side}) {
                    const uint64_t word = side->nearBox[static_cast<std::size_t>(a)][static_cast<std::size_t>(b / 64)];
                    ASSERT_EQ(((word >> (b % 64)) & 1U) != 0, near) << seed << ": " << a << "," << b;
                }
            }
        }
    }
}

}  // namespace
}  // namespace brellin
