// Bad records: each gets the status naming its fault and a message, never a
// read outside the bytes (the sanitizer build watches every case).
#include <gtest/gtest.h>

#include <functional>

#include "record_bytes.h"
#include "records.h"

namespace brellin::records {
namespace {

using testing::recordBytes;
using testing::TestView;

using Bytes = std::vector<uint8_t>;

// Two minutiae well inside the 100 x 120 image plus six bytes of extended data, so a good record
// has every part that the cases below cut or alter.
TestView goodView() {
    TestView view;
    view.minutiae = {{1, 10, 20, 0}, {2, 30, 40, 64}};
    view.extended = {0x00, 0x01, 0x00, 0x06, 0xAA, 0xBB};
    return view;
}

// Both builders use 197 pixels per centimetre and one good view unless given others.
Bytes iso(std::vector<TestView> views = {goodView()}) { return recordBytes(false, 100, 120, 197, views); }
Bytes ansi(std::vector<TestView> views = {goodView()}) { return recordBytes(true, 100, 120, 197, views); }

// Rewrites the record length after bytes are appended, so a case reaches the trailing-bytes check
// instead of a length mismatch. ISO keeps a four-byte length at 8 to 11 and only its low two bytes
// are written here, which holds while records stay under 65536 bytes. ANSI keeps two bytes at 8
// and 9.
void setLength(Bytes& b, bool ansiRecord) {
    const auto n = static_cast<uint32_t>(b.size());
    if (ansiRecord) {
        b[8] = static_cast<uint8_t>(n >> 8);
        b[9] = static_cast<uint8_t>(n);
    } else {
        b[10] = static_cast<uint8_t>(n >> 8);
        b[11] = static_cast<uint8_t>(n);
    }
}

// One malformed record: a test name, a builder run afresh for each test, the expected status, and
// the view to ask for (0 unless the case is about choosing a view).
struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    Status status;
    int32_t viewIndex = 0;
};

// Offsets: ISO header 24 bytes (width 14, resolution 18, view count 22),
// ANSI 26 (width 16, resolution 20, view count 24); view header 4 bytes,
// then 6 per minutia (type and x, y, angle, quality), then the extended
// data length.
const Case kCases[] = {
    {"empty", [] { return Bytes{}; }, kNotARecord},
    {"text file", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }, kNotARecord},
    {"template of 401 bytes", [] { return Bytes(401, 0); }, kNotARecord},
    {"identifier only", [] { return Bytes{'F', 'M', 'R', 0}; }, kTruncated},
    {"version 030 (ISO 2011)", [] { auto b = iso(); b[4] = '0'; b[5] = '3'; return b; }, kUnknownVersion},
    {"ANSI version 35", [] { auto b = ansi(); b[5] = '3'; b[6] = '5'; return b; }, kUnknownVersion},
    {"ISO header cut", [] { auto b = iso(); b.resize(20); return b; }, kTruncated},
    {"ISO cut in a minutia", [] { auto b = iso(); b.resize(33); return b; }, kTruncated},
    {"ANSI cut in the extended data", [] { auto b = ansi(); b.pop_back(); return b; }, kTruncated},
    {"ISO with bytes beyond its length", [] { auto b = iso(); b.push_back(0); return b; }, kLengthMismatch},
    {"ANSI with bytes beyond its length", [] { auto b = ansi(); b.push_back(0); return b; }, kLengthMismatch},
    {"ISO zero width", [] { auto b = iso(); b[14] = b[15] = 0; return b; }, kZeroImageSize},
    {"ANSI zero height", [] { auto b = ansi(); b[18] = b[19] = 0; return b; }, kZeroImageSize},
    {"ISO zero resolution", [] { auto b = iso(); b[18] = b[19] = 0; return b; }, kZeroResolution},
    {"ANSI zero y resolution", [] { auto b = ansi(); b[22] = b[23] = 0; return b; }, kZeroResolution},
    {"no finger view", [] { auto b = recordBytes(false, 100, 120, 197, {}); return b; }, kNoFingerView},
    {"two views claimed, one there", [] { auto b = iso(); b[22] = 2; return b; }, kCountBeyondBytes},
    {"minutia count beyond the bytes", [] { auto b = iso(); b[27] = 200; return b; }, kCountBeyondBytes},
    {"extended data beyond the bytes", [] { auto b = ansi(); b[26 + 4 + 12 + 1] = 60; return b; }, kCountBeyondBytes},
    {"bytes after the last view",
     [] { auto b = iso(); b.insert(b.end(), {0, 0, 0}); setLength(b, false); return b; }, kTrailingBytes},
    {"minutia right of the image", [] { auto b = iso(); b[28] = 0x40; b[29] = 100; return b; }, kMinutiaOutside},
    {"minutia below the image", [] { auto b = ansi(); b[32] = 0; b[33] = 120; return b; }, kMinutiaOutside},
    {"reserved minutia type", [] { auto b = iso(); b[28] |= 0xC0; return b; }, kBadMinutia},
    {"ANSI angle 180", [] { auto b = ansi(); b[34] = 180; return b; }, kBadMinutia},
    {"view index beyond the views", [] { return iso(); }, kNoSuchView, 1},
    {"negative view index", [] { return ansi(); }, kNoSuchView, -1},
    {"image of 1100 pixels at 500 dpi",
     [] { return recordBytes(false, 1100, 120, 197, {goodView()}); }, kImageTooLarge},
    {"image of 2000 pixels at 100 dpi (39 per cm)",
     [] { return recordBytes(true, 2000, 120, 39, {goodView()}); }, kImageTooLarge},
};

// Runs every entry of kCases as its own test.
class MalformedRecord : public ::testing::TestWithParam<Case> {};

TEST_P(MalformedRecord, NamedStatusAndMessage) {
    const Case& c = GetParam();
    DecodeSettings settings;
    settings.viewIndex = c.viewIndex;
    // A failure must carry its named status and a message, and must give no template bytes at all,
    // not even a partial template.
    const DecodedTemplate decoded = decodeRecord(c.bytes(), settings);
    EXPECT_EQ(decoded.outcome.status, c.status) << decoded.outcome.message;
    EXPECT_FALSE(decoded.outcome.message.empty());
    EXPECT_TRUE(decoded.bytes.empty());
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes an underscore. The cast to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Records, MalformedRecord, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Every shorter piece of a good record of either standard, read as either
// standard: an error, never a template and never a read past the piece.
TEST(MalformedRecords, EveryTruncationRefused) {
    // Every prefix, from length 0 up to one byte short of the whole record, must fail whether
    // auto-detected, read as ISO or read as ANSI. For a 44-byte record that is 44 prefixes times 3
    // readings.
    for (const Bytes& whole : {iso(), ansi()}) {
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const Bytes piece(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            for (const Format format : {Format::Unknown, Format::Iso2005, Format::Ansi2004}) {
                DecodeSettings settings;
                settings.format = format;
                EXPECT_FALSE(decodeRecord(piece, settings).outcome.ok()) << n;
            }
        }
        // The whole record must decode, which shows that the failures above come from the cut and
        // not from the record.
        EXPECT_TRUE(decodeRecord(whole).outcome.ok());
    }
}

// Templates handed to the encoder that it cannot write.
TEST(MalformedRecords, EncoderRefusesWhatDoesNotFit) {
    // A one-entry template with count 1, centre (50, 60) for the 101 x 120 image set below, limit
    // 80, and its only entry at byte 32.
    Bytes engineTemplate(400, 0);
    engineTemplate[13] = 1;
    engineTemplate[14] = 50;
    engineTemplate[16] = 60;
    engineTemplate[19] = 80;
    engineTemplate[33] = 49;  // x = 49, y = 0
    struct EncodeCase {
        const char* name;
        std::function<void(Bytes&, EncodeSettings&)> change;
        Status status;
    };
    // Each case changes one thing in a template that fits. With the centre at 50, x = 49 is column
    // 99 of 101, and 51 gives column 101, past the last. Width 102 would need the centre at 51,
    // not the 50 stored. A count of 81 exceeds the limit of 80. Cutting to 35 bytes leaves the
    // entry at bytes 32 to 35 one byte short.
    const EncodeCase cases[] = {
        {"fits", [](Bytes&, EncodeSettings&) {}, kOk},
        {"native format", [](Bytes&, EncodeSettings& s) { s.format = Format::Native; }, kBadArgument},
        {"zero width", [](Bytes&, EncodeSettings& s) { s.width = 0; }, kBadArgument},
        {"zero resolution", [](Bytes&, EncodeSettings& s) { s.resolutionDpi = 0; }, kBadArgument},
        {"finger position 11", [](Bytes&, EncodeSettings& s) { s.fingerPosition = 11; }, kBadArgument},
        {"centre of another size", [](Bytes&, EncodeSettings& s) { s.width = 102; }, kBadTemplate},
        {"minutia outside the image", [](Bytes& t, EncodeSettings&) { t[33] = 51; }, kBadTemplate},
        {"256-byte form", [](Bytes& t, EncodeSettings&) { t[19] = 62; }, kBadTemplate},
        {"count above the limit", [](Bytes& t, EncodeSettings&) { t[13] = 81; }, kBadTemplate},
        {"entries beyond the bytes", [](Bytes& t, EncodeSettings&) { t.resize(35); }, kBadTemplate},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy and fresh settings, so no change carries into the
        // next case.
        Bytes t = engineTemplate;
        EncodeSettings settings;
        settings.width = 101;
        settings.height = 120;
        c.change(t, settings);
        EXPECT_EQ(encodeRecord(t, settings).outcome.status, c.status);
    }
}

}  // namespace
}  // namespace brellin::records
