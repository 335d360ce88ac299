/*
 * Checks the four-byte minutia entry and the template record built from those entries. The known
 * cases show the entry layout: byte 0 holds direction times two plus one when y is negative; bytes
 * 1 and 2 hold the low eight bits of |x| and |y|; byte 3 holds 0x80 for negative x, 0x40 for an
 * ending, and 0x20 and 0x10 for bit 8 of |x| and |y|. Template tests cover the count at byte 13,
 * the little-endian centre at 14 to 17, and the limit at 19. They also cover where entryOffset
 * places each entry, the zero filling of every other byte, and records shorter than the claimed
 * size.
 */
#include "template.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace brellin {
namespace {

TEST(MinutiaEntry, KnownEncodings) {
    struct Case {
        Minutia m;
        std::array<uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {{-300, 5, 0, false}, {0x00, 44, 5, 0xA0}},
        {{0, -7, 127, true}, {0xFF, 0, 7, 0x40}},   // x = 0: no x sign bit
        {{0, 0, 32, false}, {64, 0, 0, 0x00}},
        {{256, -256, 1, true}, {3, 0, 0, 0x30 | 0x40}},
        {{-511, 511, 96, false}, {192, 0xFF, 0xFF, 0x80 | 0x20 | 0x10}},
        {{255, -255, 64, true}, {129, 0xFF, 0xFF, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.x << "," << c.m.y);
        std::array<uint8_t, 4> entry{};
        encodeMinutia(c.m, entry.data());
        EXPECT_EQ(entry, c.bytes);
        EXPECT_EQ(decodeMinutia(entry.data()), c.m);
    }
}

TEST(MinutiaEntry, RoundTripOverTheWholeRange) {
    for (int32_t x = -511; x <= 511; x += 7) {
        for (int32_t y = -511; y <= 511; y += 13) {
            // Directions are masked to 0 to 127, and the ending flag alternates with the parity of
            // x ^ y, so both flags and every sign combination occur.
            const Minutia m{x, y, (x + 1024 + y) & 0x7F, ((x ^ y) & 1) != 0};
            std::array<uint8_t, 4> entry{};
            encodeMinutia(m, entry.data());
            // The low four bits of byte 3 are never used by an entry.
            EXPECT_EQ(entry[3] & 0x0F, 0);
            ASSERT_EQ(decodeMinutia(entry.data()), m);
        }
    }
}

std::vector<Minutia> distinctMinutiae(int32_t count) {
    std::vector<Minutia> list;
    for (int32_t k = 0; k < count; ++k) {
        // x falls by one per entry from 300, so the list is already in decreasing-x order, and
        // every entry differs from the others.
        list.push_back({300 - k, k - 40, (k * 5) & 0x7F, true});
    }
    return list;
}

TEST(TemplateLayout, FullTemplatesPlaceEveryEntry) {
    struct Case {
        int32_t size, limit;
        std::size_t lastEntry;
    };
    // The last entry sits at 32 + 4 * (limit - 1), for example 348 for 80 entries, except in the
    // 256-byte form, where entry 61 goes inside the header at 28.
    const Case cases[] = {{400, 80, 348}, {600, 140, 588}, {256, 62, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(minutiaLimitFor(c.size), c.limit);
        // Five entries beyond the limit are supplied; the count byte shows they are dropped.
        const std::vector<Minutia> minutiae = distinctMinutiae(c.limit + 5);
        std::vector<uint8_t> record(static_cast<std::size_t>(c.size), 0xEE);
        encodeTemplate(record, c.size, 124, 146, minutiae);

        EXPECT_EQ(record[kMinutiaCountOffset], c.limit);  // extra minutiae dropped
        EXPECT_EQ(record[14], 124);
        EXPECT_EQ(record[15], 0);
        EXPECT_EQ(record[16], 146);
        EXPECT_EQ(record[17], 0);
        EXPECT_EQ(record[kImageQualityOffset], 0);
        EXPECT_EQ(record[kMinutiaLimitOffset], c.limit);
        EXPECT_EQ(entryOffset(c.size, c.limit - 1), c.lastEntry);

        // Bytes 13 to 19 and each entry are marked as they are claimed, so any overlap or stray
        // write is caught, and every unmarked byte must have been cleared from 0xEE to 0.
        std::vector<bool> used(record.size(), false);
        for (std::size_t b = 13; b <= 19; ++b) {
            used[b] = true;
        }
        for (int32_t k = 0; k < c.limit; ++k) {
            const std::size_t at = entryOffset(c.size, k);
            ASSERT_LE(at + 4, record.size());
            EXPECT_EQ(decodeMinutia(&record[at]), minutiae[static_cast<std::size_t>(k)]) << k;
            for (std::size_t b = at; b < at + 4; ++b) {
                EXPECT_FALSE(used[b]) << "entry " << k << " overlaps at byte " << b;
                used[b] = true;
            }
        }
        for (std::size_t b = 0; b < record.size(); ++b) {
            if (!used[b]) {
                EXPECT_EQ(record[b], 0) << "byte " << b;
            }
        }
    }
}

TEST(TemplateLayout, ShortFormPlacesEntriesInsideTheHeader) {
    const std::pair<int32_t, std::size_t> placement[] = {
        {0, 32}, {55, 252}, {56, 0}, {57, 4}, {58, 8}, {59, 20}, {60, 24}, {61, 28}};
    for (const auto& [k, offset] : placement) {
        EXPECT_EQ(entryOffset(256, k), offset) << k;
    }
    EXPECT_EQ(entryOffset(400, 60), 272u);
    EXPECT_EQ(entryOffset(600, 139), 588u);
}

TEST(TemplateLayout, EmptyTemplateHoldsOnlyHeaderFields) {
    std::vector<uint8_t> record(600, 0x5A);
    encodeTemplate(record, 600, 216, 245, {});
    for (std::size_t b = 0; b < record.size(); ++b) {
        if (b < 13 || b > 19) {
            EXPECT_EQ(record[b], 0) << b;
        }
    }
    EXPECT_EQ(record[13], 0);
    EXPECT_EQ(record[14] + 256 * record[15], 216);
    EXPECT_EQ(record[16] + 256 * record[17], 245);
    EXPECT_EQ(record[19], 140);
}

TEST(TemplateLayout, CentreIsLittleEndian) {
    std::vector<uint8_t> record(400, 0);
    // 500 is 0x1F4, so byte 14 is 0xF4 and byte 15 is 0x01.
    encodeTemplate(record, 400, 500, 0x1FF, {});
    EXPECT_EQ(record[14], 500 & 0xFF);
    EXPECT_EQ(record[15], 500 >> 8);
    EXPECT_EQ(record[16], 0xFF);
    EXPECT_EQ(record[17], 0x01);
}

TEST(TemplateLayout, ShortRecordIsNeverOverrun) {
    // A record shorter than the size claimed keeps only the entries it holds.
    std::vector<uint8_t> record(40, 0);
    // Only entries at 32 and 36 fit in 40 bytes, so 2 of the 10 are counted.
    encodeTemplate(record, 600, 10, 10, distinctMinutiae(10));
    EXPECT_EQ(record[kMinutiaCountOffset], 2);
    std::vector<uint8_t> tiny(16, 0xAB);
    // Sixteen bytes cannot hold the header up to byte 19, so every byte ends zero, including where
    // the centre would go.
    encodeTemplate(tiny, 400, 10, 10, distinctMinutiae(3));
    for (uint8_t b : tiny) {
        EXPECT_EQ(b, 0);
    }
}

}  // namespace
}  // namespace brellin
