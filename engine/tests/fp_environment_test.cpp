// Results do not depend on the caller's floating-point environment: every
// export of the three libraries that reaches the engine's arithmetic and the
// internal entry points the tools call (extraction, card templates, card
// resampling, matching, record conversion) give, under each rounding mode,
// with flush-to-zero and denormals-are-zero set and with exceptions
// unmasked, exactly what they give in the default environment, and hand the
// caller's environment back unchanged.
// Runs on the bundled samples always and on FVC images when they are present.
#include <brellin.h>
#include <brellinrecords.h>
#include <kestrom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "grey_images.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
// The MXCSR parts of enter, leave and callerState compile only on SSE2 or x64 targets; elsewhere
// an environment that sets MXCSR bits fails inside enter.
#define FCC_TEST_MXCSR 1
#endif

#include "card_images.h"
#include "extract/driver.h"
#include "fvc_images.h"
#include "match/matcher.h"
#include "match/score.h"
#include "records.h"

namespace brellin {
namespace {

namespace fs = std::filesystem;

// What a call gave: statuses, scores and output bytes in call order.
using Results = std::vector<int64_t>;

using Image = fcc::testsupport::GreyRaster;
using fcc::testsupport::centred;
using fcc::testsupport::scaled;

// MXCSR bits: flush-to-zero, denormals-are-zero, and the masks of the
// invalid-operation, divide-by-zero and overflow exceptions.
constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
// The three mask bits are 0x0080 (invalid), 0x0200 (divide-by-zero) and 0x0400 (overflow);
// clearing a mask unmasks its exception, so the operation traps.
constexpr uint32_t kMaskInvalidDivideOverflow = 0x0680;

struct Environment {
    const char* name;
    int rounding;
    uint32_t mxcsrSet;       // bits set in MXCSR on top of the rounding mode
    uint32_t mxcsrClear;     // bits cleared
    // Only the three directed roundings set this, which the probe in the test checks both ways.
    bool scoreStepDepends;   // the unguarded score step gives other values here
};

// Round-to-nearest with nothing else changed is the default the expected results come from; every
// other entry changes either the rounding or MXCSR, never both.
constexpr Environment kEnvironments[] = {
    {"FE_TONEAREST", FE_TONEAREST, 0, 0, false},
    {"FE_UPWARD", FE_UPWARD, 0, 0, true},
    {"FE_DOWNWARD", FE_DOWNWARD, 0, 0, true},
    {"FE_TOWARDZERO", FE_TOWARDZERO, 0, 0, true},
    {"FTZ+DAZ", FE_TONEAREST, kFlushToZero | kDenormalsAreZero, 0, false},
    // As some language runtimes start their programs: a fault instead of a
    // NaN or infinity.
    {"invalid, divide-by-zero and overflow unmasked", FE_TONEAREST, 0, kMaskInvalidDivideOverflow, false},
};

// Sets the environment with every exception flag clear, so that a flag the
// call raised and left behind shows too.
void enter(const Environment& e) {
    // fesetround returns 0 on success; a failed ASSERT here returns from enter only, not from the
    // test that called it.
    ASSERT_EQ(std::fesetround(e.rounding), 0) << e.name;
    // Since callerState also captures MXCSR's status flags, flags cleared here make any flag the
    // call raised and left behind show up as a change.
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(FCC_TEST_MXCSR)
    // Set bits are applied before the clear, so an entry listing the same bit in both would end
    // with it clear.
    _mm_setcsr((_mm_getcsr() | e.mxcsrSet) & ~e.mxcsrClear);
#else
    ASSERT_EQ(e.mxcsrSet | e.mxcsrClear, 0u) << "no MXCSR on this processor";
#endif
}

void leave() {
    std::fesetround(FE_TONEAREST);
#if defined(FCC_TEST_MXCSR)
    // Back to round-to-nearest with FTZ and DAZ off and the three masks set again; other MXCSR
    // bits, including flags, are left as they are.
    _mm_setcsr((_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero)) | kMaskInvalidDivideOverflow);
#endif
}

// The caller's side of the environment: rounding mode, and on x86 the whole
// SSE control and status register (modes and flags).
struct CallerState {
    int rounding = 0;
    uint32_t mxcsr = 0;
    friend bool operator==(const CallerState&, const CallerState&) = default;
};

CallerState callerState() {
    CallerState s;
    s.rounding = std::fegetround();
#if defined(FCC_TEST_MXCSR)
    s.mxcsr = _mm_getcsr();
#endif
    return s;
}

// A binary PGM of the samples folder (maxval 255); empty when unreadable.
Image readPgm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image image;
    int32_t maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    in.get();
    if (!in || magic != "P5" || maxval != 255 || image.width <= 0 || image.height <= 0) {
        return {};
    }
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    // A short read also returns an empty image, so every failure looks the same to the caller.
    return in ? image : Image{};
}

// Each byte is widened into its own int64 entry, so one changed byte counts as one differing
// result.
void append(Results& r, std::span<const uint8_t> bytes) { r.insert(r.end(), bytes.begin(), bytes.end()); }

struct Case {
    std::string name;
    std::function<Results()> run;
};

// The calls on one live image and one card image of the same kind of
// finger, both at 500 dpi.
void addImageCases(std::vector<Case>& cases, const std::string& tag, const Image& first,
                   const Image& second) {
    // The plain exports take a 248 x 292 live image, the "2" exports one of 260 x 300; both are
    // cut from or padded around the first image.
    const Image live = centred(first, 248, 292);
    const Image live2 = centred(first, 260, 300);
    // Grows the second image by 6/5 to 600 dpi before centring it in 520 x 588; a 388 x 374 image
    // becomes 465 x 448.
    const Image card600 = centred(scaled(second, second.width * 6 / 5, second.height * 6 / 5), 520, 588);
    cases.push_back({tag + " Compare3FP and Compare3FP2", [=] {
                         Results r;
                         // Starting at -1, any slot a call leaves unwritten shows up as -1 rather
                         // than zero.
                         int32_t g[3] = {-1, -1, -1};
                         r.push_back(Compare3FP(live.pixels.data(), first.pixels.data(), first.width,
                                                first.height, second.pixels.data(), second.width,
                                                second.height, &g[0], &g[1], &g[2]));
                         r.insert(r.end(), g, g + 3);
                         // The cards are swapped here, and g still holds the first call's grades,
                         // so a slot the second call leaves alone keeps them; both runs behave the
                         // same, so comparison still holds.
                         r.push_back(Compare3FP2(live2.pixels.data(), second.pixels.data(), second.width,
                                                 second.height, first.pixels.data(), first.width,
                                                 first.height, &g[0], &g[1], &g[2]));
                         r.insert(r.end(), g, g + 3);
                         return r;
                     }});
    cases.push_back({tag + " CompareLiveFPwithIDCardFP, FP2 and FP600", [=] {
                         Results r;
                         int32_t value = -1;
                         r.push_back(CompareLiveFPwithIDCardFP(live.pixels.data(), second.pixels.data(),
                                                               second.width, second.height, &value));
                         r.push_back(value);
                         r.push_back(CompareLiveFPwithIDCardFP2(live2.pixels.data(), second.pixels.data(),
                                                                second.width, second.height, &value));
                         r.push_back(value);
                         r.push_back(CompareLiveFPwithIDCardFP600(live.pixels.data(), card600.pixels.data(),
                                                                  live.width, live.height, card600.width,
                                                                  card600.height, &value));
                         r.push_back(value);
                         return r;
                     }});
    cases.push_back({tag + " Finger_Match of a 600 dpi card", [=] {
                         int32_t score = -1;
                         const int32_t status = Finger_Match(live.pixels.data(), card600.pixels.data(),
                                                             KESTROM_CARD_600DPI, &score);
                         return Results{status, score};
                     }});
    cases.push_back({tag + " cardTemplate, cardTemplate600 and resampleImage", [=] {
                         Results r;
                         EngineSession session;
                         ExtractionContext context;
                         // One buffer serves both card templates; each call overwrites it before
                         // it is appended.
                         std::vector<uint8_t> t(kCardTemplateSize, 0);
                         r.push_back(cardTemplate(session, context, second.pixels, second.width,
                                                  second.height, t));
                         append(r, t);
                         r.push_back(cardTemplate600(session, context, card600.pixels, card600.width,
                                                     card600.height, t));
                         append(r, t);
                         // The resample target is a fixed 432 x 490, whatever the card's size.
                         std::vector<uint8_t> resampled(432 * 490);
                         resampleImage(card600.pixels, card600.width, card600.height, resampled, 432, 490);
                         append(r, resampled);
                         return r;
                     }});
}

// Extraction of a set's first images and every comparison of the
// templates of all of them (internal matcher and the records library, C++
// and C).
void addSetCases(std::vector<Case>& cases, const std::string& tag, const std::vector<Image>& images,
                 size_t extracted) {
    // Keeps only the first extracted images, or all of them when the set is smaller.
    const std::vector<Image> extractedImages(
        images.begin(), images.begin() + static_cast<std::ptrdiff_t>(std::min(extracted, images.size())));
    cases.push_back({tag + " extractImage (template, gate and quality figures)", [=] {
                         Results r;
                         ExtractionContext context;
                         for (const Image& image : extractedImages) {
                             std::vector<uint8_t> t(400, 0);
                             int32_t length = 0;
                             r.push_back(extractImage(context, image.pixels, image.width, image.height, 400, t,
                                                      length));
                             r.push_back(length);
                             // The gate and quality figures are read from the context after each
                             // image, so a change in the extraction's intermediate values shows
                             // even when the template bytes are equal.
                             r.push_back(context.periodGateFigure());
                             r.push_back(context.qualityFigure());
                             append(r, t);
                         }
                         return r;
                     }});
    // Templates made once, in the default environment of the test's start.
    std::vector<std::vector<uint8_t>> templates;
    ExtractionContext context;
    for (const Image& image : images) {
        std::vector<uint8_t> t(600, 0);
        int32_t length = 0;
        extractImage(context, image.pixels, image.width, image.height, 600, t, length);
        templates.push_back(std::move(t));
    }
    cases.push_back({tag + " matchTemplates and matchOneWay, every pair", [=] {
                         Results r;
                         const auto work = std::make_unique<MatchWorkspace>();
                         for (size_t a = 0; a < templates.size(); ++a) {
                             for (size_t b = 0; b < templates.size(); ++b) {
                                 // Every ordered pair: matchTemplates for a < b, matchOneWay
                                 // otherwise, including each template against itself; four sample
                                 // images give 16 pairs and 48 values.
                                 const MatchResult m = a < b ? matchTemplates(*work, templates[a], templates[b])
                                                             : matchOneWay(*work, templates[a], templates[b]);
                                 r.insert(r.end(), {m.status, m.score, m.pairCount});
                             }
                         }
                         return r;
                     }});
    const Image& front = images.front();
    cases.push_back({tag + " records: encodeRecord, decodeRecord and the C exports", [=] {
                         Results r;
                         for (const auto& t : templates) {
                             for (const records::Format format :
                                  {records::Format::Iso2005, records::Format::Ansi2004}) {
                                 const records::EncodedRecord e =
                                     records::encodeRecord(t, {format, front.width, front.height, 500, 0});
                                 r.push_back(e.outcome.status);
                                 append(r, e.bytes);
                                 const records::DecodedTemplate d = records::decodeRecord(e.bytes);
                                 r.push_back(d.outcome.status);
                                 append(r, d.bytes);
                             }
                             std::vector<uint8_t> record(BRELLINREC_MAX_RECORD_SIZE);
                             int32_t recordLength = 0;
                             r.push_back(BrellinRecord_Encode(t.data(), 600, BRELLINREC_FORMAT_ANSI, front.width,
                                                              front.height, 500, 1, record.data(),
                                                              static_cast<int32_t>(record.size()), &recordLength));
                             // Trimmed to the length the encoder reports, so the decoder gets just
                             // the record.
                             record.resize(static_cast<size_t>(recordLength));
                             append(r, record);
                             std::vector<uint8_t> back(BRELLINREC_MAX_TEMPLATE_SIZE);
                             int32_t backLength = 0;
                             r.push_back(BrellinRecord_Decode(record.data(), recordLength, BRELLINREC_FORMAT_AUTO,
                                                              0, 0, back.data(), static_cast<int32_t>(back.size()),
                                                              &backLength));
                             // The whole fixed-size buffer is appended, not just backLength bytes,
                             // so bytes past the decoded template are compared as well.
                             append(r, back);
                         }
                         return r;
                     }});
}

std::vector<Case> sampleCases() {
    std::vector<Case> cases;
    const fs::path samples = fs::path(FCC_SOURCE_DIR) / "samples";
    const Image holder = readPgm(samples / "live-holder.pgm");
    const Image other = readPgm(samples / "live-other.pgm");
    // Without both live samples no case is built, and the test fails on its empty-cases assertion.
    if (holder.pixels.empty() || other.pixels.empty()) {
        return cases;
    }
    const std::string card = (samples / "card-layout3.bmp").string();
    cases.push_back({"samples: Convert24BmpToRaw, GetFinger8BitFromID24Bit300Dpi, Finger_Match", [=] {
                         Results r;
                         int32_t width = 0;
                         int32_t height = 0;
                         r.push_back(kestrom_bmp_size(card.c_str(), &width, &height));
                         // Three bytes a pixel at the size kestrom_bmp_size reported; a zero size
                         // gives an empty raster.
                         std::vector<uint8_t> raster(static_cast<size_t>(width) * height * 3, 0);
                         Convert24BmpToRaw(card.c_str(), raster.data());
                         std::vector<uint8_t> window(KESTROM_CARD_WINDOW_BYTES, 0);
                         GetFinger8BitFromID24Bit300Dpi(raster.data(), window.data(), width, height, 3);
                         append(r, window);
                         for (const Image* live : {&holder, &other}) {
                             int32_t score = -1;
                             r.push_back(Finger_Match(live->pixels.data(), window.data(), KESTROM_CARD_WINDOW,
                                                      &score));
                             r.push_back(score);
                         }
                         return r;
                     }});
    addImageCases(cases, "samples", holder, other);
    // All four sample images are extracted, because the limit given equals the count.
    addSetCases(cases, "samples", {holder, other, readPgm(samples / "scanner" / "scan-1.pgm"),
                                   readPgm(samples / "scanner" / "scan-2.pgm")}, 4);
    return cases;
}

// The first two impressions of each finger of both FVC sets; none when
// the images are absent.
std::vector<Case> fvcCases() {
    struct Set {
        const char* folder;
        int32_t width;
        int32_t height;
    };
    std::vector<Case> cases;
    // Each set is read at its own fixed size.
    for (const Set set : {Set{"fvc2002-db1b", 388, 374}, Set{"fvc2000-db2b", 256, 364}}) {
        std::vector<Image> images;
        for (int32_t f = 0; f < 10; ++f) {
            for (int32_t i = 1; i <= 2; ++i) {
                // Ten fingers with two impressions each, "101_1.tif" to "110_2.tif": 20 images per
                // set.
                const std::string name = std::to_string(101 + f) + "_" + std::to_string(i) + ".tif";
                Image image{set.width, set.height,
                            fvc::readFvcPixels(fs::path(FCC_SHARED_DATA_DIR) / set.folder / name, set.width,
                                               set.height)};
                if (image.pixels.empty()) {
                    // One missing image drops all FVC cases, including those already built for an
                    // earlier complete set.
                    return {};
                }
                images.push_back(std::move(image));
            }
        }
        // The first two images are two impressions of the same finger, used as live image and
        // card.
        addImageCases(cases, set.folder, images[0], images[1]);
        // Only the first six images go through the extraction case; all 20 are used as templates,
        // giving 400 pairs.
        addSetCases(cases, set.folder, images, 6);
    }
    return cases;
}

TEST(FloatingPointEnvironment, ResultsAndTheCallersEnvironmentStayUnchanged) {
    std::vector<Case> cases = sampleCases();
    ASSERT_FALSE(cases.empty()) << "samples not found in " << FCC_SOURCE_DIR;
    const std::vector<Case> fvc = fvcCases();
    if (fvc.empty()) {
        std::printf("FVC images not found in %s: samples only\n", FCC_SHARED_DATA_DIR);
    }
    cases.insert(cases.end(), fvc.begin(), fvc.end());

    std::vector<Results> expected;
    for (const Case& c : cases) {
        // The reference results come from the default environment the test starts in, before any
        // enter call.
        expected.push_back(c.run());
    }
    for (const Environment& e : kEnvironments) {
        // The environment really is changed: the score's scaling, left
        // unguarded, gives other values under the directed roundings.
        enter(e);
        int32_t changed = 0;
        // 30 x 3001 = 90030 score steps per environment, each computed under e and again in the
        // default environment.
        for (int32_t probeCount = 1; probeCount <= 30; ++probeCount) {
            for (int32_t s = 0; s <= 3000; ++s) {
                const ScoreResult here = scoreFromSums(probeCount, 12, s);
                // The default value is computed after leave, and enter is called again before the
                // next probe, so only the first call of each pair runs under e.
                leave();
                changed += here.score != scoreFromSums(probeCount, 12, s).score ? 1 : 0;
                enter(e);
            }
        }
        leave();
        // Differences must appear under the directed roundings and nowhere else, which shows that
        // enter really changed the arithmetic.
        EXPECT_EQ(changed > 0, e.scoreStepDepends) << e.name << ": " << changed << " scores of the bare step differ";

        for (size_t k = 0; k < cases.size(); ++k) {
            enter(e);
            // Captured after enter, so before holds cleared flags; a flag raised and left set by
            // the call, or a mode left changed, makes after differ.
            const CallerState before = callerState();
            const Results got = cases[k].run();
            const CallerState after = callerState();
            leave();
            EXPECT_TRUE(after == before) << e.name << ", " << cases[k].name << ": the caller's environment changed"
                                         << " (rounding " << before.rounding << " -> " << after.rounding
                                         << ", MXCSR 0x" << std::hex << before.mxcsr << " -> 0x" << after.mxcsr
                                         << ")";
            // A length mismatch counts as one difference in itself; after that, only the common
            // prefix is compared, element by element.
            size_t differing = got.size() == expected[k].size() ? 0 : 1;
            for (size_t i = 0; i < got.size() && i < expected[k].size(); ++i) {
                differing += got[i] != expected[k][i] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u) << e.name << ", " << cases[k].name << ": " << differing << " of "
                                     << expected[k].size() << " results differ from the default environment's";
        }
    }
}

}  // namespace
}  // namespace brellin
