// Engine templates of real fingerprints through both standards and back:
// the same entries and the same matcher scores. Skipped when the FVC sample
// sets are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "card_images.h"
#include "extract/driver.h"
#include "imaging/image.h"
#include "match/matcher.h"
#include "minutiae_record.h"
#include "records.h"
#include "template.h"

namespace brellin::records {
namespace {

namespace fs = std::filesystem;

// An engine template, its image name for traces, and the image size to encode it with.
struct FvcTemplate {
    std::string name;
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
};

// The first two impressions of every finger of both sets: the live path
// (400 bytes) and the card path on the image as it is (600 bytes).
std::vector<FvcTemplate> fvcTemplates(int32_t templateSize) {
    // Up to 40 images: two sets, fingers 101 to 110, impressions 1 and 2. Missing files are
    // skipped, and so are images whose extraction returns a nonzero status, so the list can have
    // gaps.
    std::vector<FvcTemplate> out;
    ExtractionContext context;
    for (const char* set : {"fvc2002-db1b", "fvc2000-db2b"}) {
        for (int finger = 101; finger <= 110; ++finger) {
            for (int impression = 1; impression <= 2; ++impression) {
                const fs::path path = fs::path(FCC_SHARED_DATA_DIR) / set /
                                      (std::to_string(finger) + "_" + std::to_string(impression) + ".tif");
                if (!fs::exists(path)) continue;
                const auto image = fcc::imageio::readGreyImage(path);
                // The size starts as the image size rounded down to even, since & ~1 clears the
                // lowest bit and 301 becomes 300. The 400-byte path replaces it with the exact
                // size below.
                FvcTemplate t{path.filename().string(), std::vector<uint8_t>(static_cast<std::size_t>(templateSize)),
                              image.width & ~1, image.height & ~1};
                int32_t status = 0;
                if (templateSize == 400) {
                    int32_t length = 0;
                    t.width = image.width;
                    t.height = image.height;
                    status = extractImage(context, image.pixels, image.width, image.height, 400, t.bytes, length);
                } else {
                    // Each card template gets a fresh session, while one extraction context serves
                    // every image.
                    EngineSession session;
                    status = cardTemplate(session, context, image.pixels, image.width, image.height, t.bytes);
                }
                if (status == 0) out.push_back(std::move(t));
            }
        }
    }
    return out;
}

// Everything the matcher reads: count, centre, limit and the entries.
void expectSameForTheMatcher(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // The size must match. Of the header, only the count, both bytes of each centre coordinate and
    // the limit are compared, then every byte of the entries. Other header bytes are not checked.
    ASSERT_EQ(a.size(), b.size());
    for (const std::size_t at : {kMinutiaCountOffset, kCentreXOffset, kCentreXOffset + 1, kCentreYOffset,
                                 kCentreYOffset + 1, kMinutiaLimitOffset}) {
        EXPECT_EQ(a[at], b[at]) << "header byte " << at;
    }
    EXPECT_TRUE(std::equal(a.begin() + kTemplateHeaderSize, a.end(), b.begin() + kTemplateHeaderSize));
}

class RoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(RoundTrip, SameEntriesAndScoresThroughBothStandards) {
    const int32_t templateSize = GetParam();
    const std::vector<FvcTemplate> templates = fvcTemplates(templateSize);
    // At least two templates are needed to form a single pair for the score check.
    if (templates.size() < 2) GTEST_SKIP() << "FVC sample sets not found in " << FCC_SHARED_DATA_DIR;
    for (const Format format : {Format::Iso2005, Format::Ansi2004}) {
        SCOPED_TRACE(formatName(format));
        std::vector<std::vector<uint8_t>> back;
        for (const FvcTemplate& t : templates) {
            SCOPED_TRACE(t.name);
            EncodeSettings settings;
            settings.format = format;
            settings.width = t.width;
            settings.height = t.height;
            // Each template is encoded at the size it was made for, must be detected as the
            // standard written, and must decode back at its own template size.
            const EncodedRecord record = encodeRecord(t.bytes, settings);
            ASSERT_TRUE(record.outcome.ok()) << record.outcome.message;
            EXPECT_EQ(detectFormat(record.bytes), format);
            DecodeSettings decodeSettings;
            decodeSettings.templateSize = templateSize;
            const DecodedTemplate decoded = decodeRecord(record.bytes, decodeSettings);
            ASSERT_TRUE(decoded.outcome.ok()) << decoded.outcome.message;
            expectSameForTheMatcher(t.bytes, decoded.bytes);
            back.push_back(decoded.bytes);
        }
        // Genuine pairs (impressions 1 and 2) and neighbours of different fingers.
        for (std::size_t i = 0; i + 1 < templates.size(); ++i) {
            const MatchResult before = matchTemplates(templates[i].bytes, templates[i + 1].bytes);
            const MatchResult after = matchTemplates(back[i], back[i + 1]);
            EXPECT_EQ(before.status, after.status) << templates[i].name;
            EXPECT_EQ(before.score, after.score) << templates[i].name;
        }
    }
}

// Runs the test once on 400-byte live templates and once on 600-byte card templates.
INSTANTIATE_TEST_SUITE_P(Fvc, RoundTrip, ::testing::Values(400, 600));

// Real minutiae as another extractor might store them: at 1000 dpi, in
// its own order, with minutia qualities, behind a finger view of another
// finger. Halved back to 500 dpi they are the engine's minutiae again.
TEST(RoundTripForeign, RecordAt1000DpiInAnotherOrder) {
    const std::vector<FvcTemplate> templates = fvcTemplates(400);
    if (templates.empty()) GTEST_SKIP() << "FVC sample sets not found in " << FCC_SHARED_DATA_DIR;
    for (const FvcTemplate& t : templates) {
        SCOPED_TRACE(t.name);
        EncodeSettings settings;
        settings.width = t.width;
        settings.height = t.height;
        // The encoded record is parsed back into fields, which are then changed as another
        // extractor might have written them.
        ParsedRecord ours = parseRecord(encodeRecord(t.bytes, settings).bytes, Format::Iso2005);
        ASSERT_TRUE(ours.outcome.ok()) << ours.outcome.message;
        MinutiaeRecord foreign = ours.record;
        foreign.width = static_cast<uint16_t>(2 * t.width);
        foreign.height = static_cast<uint16_t>(2 * t.height);
        // 394 pixels per centimetre is 1001 dpi by dotsPerInch, so doubled sizes come back. A
        // width of 300 becomes 600, and 600 · 500 / 1001 ≈ 299.7 rounds to 300.
        foreign.resolutionX = foreign.resolutionY = 394;
        FingerView view = foreign.views[0];
        std::reverse(view.minutiae.begin(), view.minutiae.end());
        for (std::size_t k = 0; k < view.minutiae.size(); ++k) {
            view.minutiae[k].x = static_cast<uint16_t>(2 * view.minutiae[k].x);
            // Doubling y and adding one must still halve back. For y = 100 the value is 201, and
            // 201 · 500 / 1001 ≈ 100.4 rounds to 100.
            view.minutiae[k].y = static_cast<uint16_t>(2 * view.minutiae[k].y + 1);
            // Qualities run from 40 upward and differ by entry. The comparison below expects every
            // entry back, so they must not cause any removal.
            view.minutiae[k].quality = static_cast<uint8_t>(40 + k % 60);
        }
        // A first view of another finger holding one copied minutia, so the decoder has to step
        // over it. viewIndex 1 picks the second view.
        FingerView other;
        other.fingerPosition = 7;
        other.minutiae = {view.minutiae.front()};
        foreign.views = {other, view};
        DecodeSettings decodeSettings;
        decodeSettings.viewIndex = 1;
        const DecodedTemplate decoded = decodeRecord(writeRecord(foreign), decodeSettings);
        ASSERT_TRUE(decoded.outcome.ok()) << decoded.outcome.message;
        EXPECT_EQ(decoded.width, t.width);
        EXPECT_EQ(decoded.height, t.height);
        auto entries = [](const std::vector<uint8_t>& bytes) {
            std::vector<std::array<int32_t, 4>> out;
            for (int32_t k = 0; k < bytes[kMinutiaCountOffset]; ++k) {
                const Minutia m = decodeMinutia(bytes.data() + kTemplateHeaderSize + 4 * static_cast<std::size_t>(k));
                out.push_back({m.x, m.y, m.direction, m.ending});
            }
            return out;
        };
        // Equal x keeps record order, and the record was reversed, so ties may come back in
        // another order. The falling-x order is checked first, then both lists are sorted and
        // compared as sets of entries.
        auto got = entries(decoded.bytes), expected = entries(t.bytes);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) { return a[0] > b[0]; }));
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace brellin::records
