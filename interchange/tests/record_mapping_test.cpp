// What a record means to the engine: directions, resolutions, positions,
// types, views, entry order and the removal rule, on records spelled out
// byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "minutia_mapping.h"
#include "record_bytes.h"
#include "records.h"
#include "template.h"

namespace brellin::records {
namespace {

using testing::recordBytes;
using testing::TestMinutia;
using testing::TestView;

std::vector<Minutia> entriesOf(const std::vector<uint8_t>& engineTemplate) {
    std::vector<Minutia> out;
    for (int32_t k = 0; k < engineTemplate[kMinutiaCountOffset]; ++k) {
        out.push_back(decodeMinutia(engineTemplate.data() + kTemplateHeaderSize + 4 * static_cast<std::size_t>(k)));
    }
    return out;
}

DecodedTemplate decodeOk(const std::vector<uint8_t>& bytes, DecodeSettings settings = {}) {
    DecodedTemplate decoded = decodeRecord(bytes, settings);
    EXPECT_TRUE(decoded.outcome.ok()) << decoded.outcome.message;
    return decoded;
}

// Our direction against both standards' angles: the four axes, the ANSI tie
// at 16 units (157.5 two-degree units, rounded up) and a unit off an axis.
TEST(RecordMapping, DirectionsAgainstBothStandards) {
    struct Case {
        int32_t direction, iso, ansi;
    };
    for (const Case c : {Case{0, 0, 0}, Case{32, 192, 135}, Case{64, 128, 90}, Case{96, 64, 45},
                         Case{16, 224, 158}, Case{1, 254, 179}, Case{127, 2, 1}}) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(isoAngle(c.direction), c.iso);
        EXPECT_EQ(ansiAngle(c.direction), c.ansi);
    }
    // Odd ISO angles are half a unit of ours: rounded up.
    EXPECT_EQ(directionFromIso(1), 0);
    EXPECT_EQ(directionFromIso(255), 1);
    EXPECT_EQ(directionFromIso(65), 96);
}

TEST(RecordMapping, EveryDirectionSurvivesBothRoundTrips) {
    for (int32_t d = 0; d < 128; ++d) {
        EXPECT_EQ(directionFromIso(isoAngle(d)), d);
        EXPECT_EQ(directionFromAnsi(ansiAngle(d)), d);
    }
    // Every ANSI angle lands within half of our unit (1.40625 degrees).
    for (int32_t a = 0; a < 180; ++a) {
        const double ours = std::fmod(360.0 - directionFromAnsi(a) * 2.8125, 360.0);
        double off = std::fabs(ours - 2.0 * a);
        off = std::min(off, 360.0 - off);
        EXPECT_LE(off, 1.40625 + 1e-9) << a;
    }
}

TEST(RecordMapping, ResolutionsInPixelsPerCentimetre) {
    EXPECT_EQ(pixelsPerCentimetre(500), 197);
    EXPECT_EQ(dotsPerInch(197), 500);
    EXPECT_EQ(pixelsPerCentimetre(1000), 394);
    EXPECT_EQ(dotsPerInch(394), 1001);
    EXPECT_EQ(scaleTo500(387, 500), 387);
    EXPECT_EQ(scaleTo500(775, 1001), 387);
    EXPECT_EQ(scaleTo500(3, 1000), 2);  // 1.5 rounds up
}

// One minutia per standard, spelled out: header, view and minutia fields.
TEST(RecordMapping, EncodedLayoutOfBothStandards) {
    std::vector<uint8_t> engineTemplate(400, 0);
    const std::vector<Minutia> minutiae{{149, -200, 0, false}, {-150, 5, 32, true}};
    encodeTemplate(engineTemplate, 400, 150, 200, minutiae);
    engineTemplate[kImageQualityOffset] = 255;
    for (const bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "ANSI" : "ISO");
        EncodeSettings settings;
        settings.format = ansi ? Format::Ansi2004 : Format::Iso2005;
        settings.width = 300;
        settings.height = 400;
        settings.fingerPosition = 2;
        const EncodedRecord record = encodeRecord(engineTemplate, settings);
        ASSERT_TRUE(record.outcome.ok()) << record.outcome.message;
        std::vector<uint8_t> expected{'F', 'M', 'R', 0, ' ', '2', '0', 0};
        const std::vector<uint8_t> size = {0x01, 0x2C, 0x01, 0x90, 0x00, 0xC5, 0x00, 0xC5, 0x01, 0x00};
        if (ansi) {
            expected.insert(expected.end(), {0x00, 44, 0, 0, 0, 0, 0, 0});
        } else {
            expected.insert(expected.end(), {0, 0, 0, 42, 0, 0});
        }
        expected.insert(expected.end(), size.begin(), size.end());
        expected.insert(expected.end(), {2, 0x00, 100, 2});
        // Column 299, row 0, bifurcation (10), direction 0; column 0, row 205,
        // ridge ending (01), pointing down: ISO 192, ANSI 135.
        expected.insert(expected.end(), {0x81, 0x2B, 0x00, 0x00, 0, 0});
        expected.insert(expected.end(), {0x40, 0x00, 0x00, 0xCD, static_cast<uint8_t>(ansi ? 135 : 192), 0});
        expected.insert(expected.end(), {0, 0});
        EXPECT_EQ(record.bytes, expected);
        EXPECT_EQ(detectFormat(record.bytes), settings.format);
    }
}

// Decoding: centre of the image, order by x (equal x in record order),
// "other" as a ridge ending, the finger quality into the header.
TEST(RecordMapping, DecodedEntriesInTheMatchersOrder) {
    TestView view;
    view.quality = 50;
    view.minutiae = {{1, 10, 20, 0}, {2, 50, 30, 64}, {0, 50, 40, 128}, {1, 30, 0, 192}};
    for (const bool ansi : {false, true}) {
        SCOPED_TRACE(ansi ? "ANSI" : "ISO");
        auto v = view;
        if (ansi) {
            for (auto& m : v.minutiae) m.angle = static_cast<uint8_t>(m.angle * 45 / 64);  // same angles
        }
        const DecodedTemplate decoded = decodeOk(recordBytes(ansi, 101, 60, 197, {v}));
        EXPECT_EQ(decoded.format, ansi ? Format::Ansi2004 : Format::Iso2005);
        ASSERT_EQ(decoded.bytes.size(), 400u);
        EXPECT_EQ(decoded.bytes[kCentreXOffset], 50);
        EXPECT_EQ(decoded.bytes[kCentreYOffset], 30);
        EXPECT_EQ(decoded.bytes[kMinutiaLimitOffset], 80);
        EXPECT_EQ(decoded.bytes[kImageQualityOffset], 128);
        const std::vector<Minutia> expected{{0, 0, 96, false}, {0, 10, 64, true}, {-20, -30, 32, true},
                                            {-40, -10, 0, true}};
        EXPECT_EQ(entriesOf(decoded.bytes), expected);
    }
}

// 1000 dpi (394 pixels per centimetre): sizes and positions halved,
// rounded to nearest; the template's centre is half the halved size.
TEST(RecordMapping, OtherResolutionsScaledTo500Dpi) {
    TestView view;
    view.minutiae = {{1, 388, 374, 0}, {1, 775, 747, 0}, {1, 0, 1, 0}};
    const DecodedTemplate decoded = decodeOk(recordBytes(false, 776, 748, 394, {view}));
    EXPECT_EQ(decoded.width, 388);
    EXPECT_EQ(decoded.height, 374);
    const std::vector<Minutia> expected{{193, 186, 0, true}, {0, 0, 0, true}, {-194, -187, 0, true}};
    EXPECT_EQ(entriesOf(decoded.bytes), expected);
}

// Several views, extended data in the way: the view asked for is read.
TEST(RecordMapping, ViewChosenByIndexPastExtendedData) {
    TestView first, second;
    first.position = 1;
    first.minutiae = {{1, 5, 5, 0}};
    first.extended = {0x00, 0x01, 0x00, 0x07, 0xAA, 0xBB, 0xCC};
    second.position = 6;
    second.minutiae = {{2, 7, 9, 64}, {1, 8, 9, 0}};
    second.extended = {0x00, 0x02, 0x00, 0x04};
    const auto bytes = recordBytes(true, 20, 20, 197, {first, second});
    DecodeSettings settings;
    settings.viewIndex = 1;
    const DecodedTemplate decoded = decodeOk(bytes, settings);
    EXPECT_EQ(decoded.viewCount, 2);
    EXPECT_EQ(decoded.fingerPosition, 6);
    EXPECT_EQ(decoded.bytes[kMinutiaCountOffset], 2);
    EXPECT_EQ(decodeOk(bytes).fingerPosition, 1);
}

TestView crowdedView(std::size_t count) {
    TestView view;
    for (std::size_t i = 0; i < count; ++i) {
        view.minutiae.push_back({1, static_cast<uint16_t>(100 + i % 20), static_cast<uint16_t>(100 + i / 20), 0,
                                 static_cast<uint8_t>(50)});
    }
    return view;
}

TEST(RecordMapping, TemplateFormBySize) {
    struct Case {
        std::size_t minutiae;
        int32_t asked;
        std::size_t size;
        int32_t kept;
    };
    for (const Case c : {Case{80, 0, 400, 80}, Case{81, 0, 600, 81}, Case{140, 0, 600, 140}, Case{150, 0, 600, 140},
                         Case{100, 400, 400, 80}, Case{10, 600, 600, 10}}) {
        SCOPED_TRACE(c.minutiae);
        DecodeSettings settings;
        settings.templateSize = c.asked;
        const DecodedTemplate decoded = decodeOk(recordBytes(false, 300, 300, 197, {crowdedView(c.minutiae)}), settings);
        EXPECT_EQ(decoded.bytes.size(), c.size);
        EXPECT_EQ(decoded.bytes[kMinutiaCountOffset], c.kept);
        EXPECT_EQ(decoded.droppedMinutiae, static_cast<int32_t>(c.minutiae) - c.kept);
        const auto entries = entriesOf(decoded.bytes);
        EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                                   [](const Minutia& a, const Minutia& b) { return a.x > b.x; }));
    }
}

// Lowest quality goes first, then the farthest from the centre of mass
// (taken before any removal), then ridge endings, then the largest angle.
TEST(RecordMapping, RemovalRuleOfTheStandard) {
    TestView view = crowdedView(77);  // a block of 20 x 4 around (109, 101); 83 minutiae in all
    view.minutiae.push_back({1, 110, 99, 0, 10});     // lowest quality, near the middle: goes
    view.minutiae.push_back({1, 299, 299, 0, 90});    // far but of high quality: stays
    view.minutiae.push_back({1, 0, 0, 0, 50});        // farthest of quality 50: goes
    view.minutiae.push_back({2, 200, 103, 0, 50});    // next farthest: a bifurcation and two
    view.minutiae.push_back({1, 200, 103, 100, 50});  // ridge endings at one place; of the
    view.minutiae.push_back({1, 200, 103, 200, 50});  // endings, the larger angle goes
    DecodeSettings settings;
    settings.templateSize = 400;
    const DecodedTemplate decoded = decodeOk(recordBytes(false, 300, 300, 197, {view}), settings);
    const auto entries = entriesOf(decoded.bytes);
    ASSERT_EQ(entries.size(), 80u);
    auto has = [&](int32_t column, int32_t row, int32_t direction, bool ending) {
        const Minutia m{column - 150, row - 150, direction, ending};
        return std::find(entries.begin(), entries.end(), m) != entries.end();
    };
    EXPECT_FALSE(has(110, 99, 0, true));
    EXPECT_TRUE(has(299, 299, 0, true));
    EXPECT_FALSE(has(0, 0, 0, true));
    EXPECT_TRUE(has(200, 103, 0, false));
    EXPECT_FALSE(has(200, 103, directionFromIso(200), true));
    EXPECT_TRUE(has(200, 103, directionFromIso(100), true));
}

}  // namespace
}  // namespace brellin::records
