// The `kestrom` program: the card check of the shipped samples, a scan from
// the simulated scanner, and bad input refused with exit 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "card_files.h"
#include "image_files.h"
#include "imaging/card_scan.h"
#include "imaging/image.h"
#include "run_tool.h"

namespace fs = std::filesystem;
using namespace fcc;
using fcc::tooltest::runTool;
using fcc::tooltest::ScratchDir;

namespace {

// Runs the kestrom program as a child process and checks its result line, exit status and error
// text. The fixture gives each test a scratch folder named after the test and runs the tool there.
// The check command compares a live image with the finger window of a card scan for a given
// layout. The holder must score above 1600 with exit 0, another finger at most 1600 with exit 1,
// and any bad input gives exit 2 with a reason on standard error. Card scans are also rewritten in
// other formats under misleading names, to show that the content picks the decoder.
const std::string kTool = FCC_KESTROM_TOOL;
const fs::path kSamples = fs::path(FCC_SOURCE_DIR) / "samples";
const std::string kCard = (kSamples / "card-layout3.bmp").string();

class KestromCli : public ::testing::Test {
protected:
    KestromCli() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    tooltest::ToolRun run(const std::vector<std::string>& args) { return runTool(kTool, args, dir_.path()); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    ScratchDir dir_;
};

TEST_F(KestromCli, ShippedSamplesHolderAcceptedOtherRefused) {
    const auto holder = run({"check", "--card", kCard, "--layout", "3", "--live", (kSamples / "live-holder.pgm").string()});
    EXPECT_EQ(holder.status, 0) << holder.err;
    // score is reused for both runs; each sscanf must fill it, or the assertion stops the test.
    int score = -1;
    ASSERT_EQ(std::sscanf(holder.out.c_str(), "FUNCTION_SUCCESS score=%d", &score), 1) << holder.out;
    EXPECT_GT(score, 1600);

    const auto other = run({"check", "--card", kCard, "--layout", "3", "--live", (kSamples / "live-other.pgm").string()});
    EXPECT_EQ(other.status, 1) << other.err;
    ASSERT_EQ(std::sscanf(other.out.c_str(), "FINGER_MATCH_FAIL score=%d", &score), 1) << other.out;
    EXPECT_LE(score, 1600);
    // The result line must end with a newline.
    EXPECT_EQ(other.out.back(), '\n');
}

TEST_F(KestromCli, LiveImageAsRawBytes) {
    const auto live = imageio::readGreyImage(kSamples / "live-holder.pgm");
    // Only the pixels are written, 248 x 292 = 72416 bytes with no header, and the check must
    // still accept them.
    imageio::writeFileBytes(path("finger.raw"), live.pixels);
    const auto r = run({"check", "--card", kCard, "--layout", "3", "--live", path("finger.raw")});
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind from position 0 tests that the output starts with the prefix.
    EXPECT_EQ(r.out.rfind("FUNCTION_SUCCESS score=", 0), 0u) << r.out;
}

TEST_F(KestromCli, ScanWritesTheTwoStationFiles) {
    const auto r = run({"scan", "-o", path("scan")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "FUNCTION_SUCCESS\n");
    // finger.raw holds the 248 x 292 = 72416 pixels; finger.bmp adds 1078 bytes, the 54 bytes of
    // BMP headers plus a 256-entry, 4-byte palette, with no row padding since 248 is a multiple of
    // 4.
    EXPECT_EQ(fs::file_size(path("scan/finger.raw")), 72416u);
    EXPECT_EQ(fs::file_size(path("scan/finger.bmp")), 72416u + 1078u);
    const auto bmp = imageio::readGreyImage(path("scan/finger.bmp"));
    const auto raw = imageio::readGreyImage(path("scan/finger.raw"), imageio::RasterSize{248, 292});
    // Both files must hold the same pixels.
    EXPECT_EQ(bmp.pixels, raw.pixels);
}

TEST_F(KestromCli, CardScanInAnyFormatGivesTheBmpResult) {
    const std::string live = (kSamples / "live-holder.pgm").string();
    // The result from the BMP card is the reference that every other encoding must reproduce
    // exactly.
    const auto fromBmp = run({"check", "--card", kCard, "--layout", "3", "--live", live});
    ASSERT_EQ(fromBmp.status, 0) << fromBmp.err;
    // The sample card is decoded once; the cases re-encode those colours as top-down 24-bit BMP,
    // PNG, TIFF and 32-bit BMP.
    const imageio::ColourImage card = imageio::readCardScanFile(kCard);
    using namespace cardfiles;
    const struct {
        const char* name;  // the extension says nothing: the content decides
        Bytes bytes;
    } cases[] = {
        {"card-top-down.img", bmpFile(card, BmpKind::TopDown24)},
        {"card-png.bmp", pngFile(card, PngKind::Rgb)},
        {"card-tiff.png", tiffFile(card, TiffKind::Rgb, path("scratch.tif"))},
        {"card-32.jpg", bmpFile(card, BmpKind::Rgb32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        imageio::writeFileBytes(path(c.name), c.bytes);
        const auto r = run({"check", "--card", path(c.name), "--layout", "3", "--live", live});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, fromBmp.out);
        // Each file is then cut in half and written over itself; the check must fail with exit 2,
        // no result line, and an error that starts with the file's path.
        auto cut = c.bytes;
        cut.resize(cut.size() / 2);
        imageio::writeFileBytes(path(c.name), cut);
        const auto damaged = run({"check", "--card", path(c.name), "--layout", "3", "--live", live});
        EXPECT_EQ(damaged.status, 2);
        EXPECT_EQ(damaged.out, "");
        EXPECT_NE(damaged.err.find(path(c.name) + ": "), std::string::npos) << damaged.err;
    }
    // A JPEG scan is lossy: the holder is still accepted.
    imageio::writeFileBytes(path("card.jpg"), jpegFile(card, 92));
    const auto jpeg = run({"check", "--card", path("card.jpg"), "--layout", "3", "--live", live});
    EXPECT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_EQ(jpeg.out.rfind("FUNCTION_SUCCESS score=", 0), 0u) << jpeg.out;
}

// A live image of another size than the scanner's is refused from its
// header, whatever it claims, before its pixels are decoded.
TEST_F(KestromCli, ALiveImageOfAnotherSizeIsRefusedFromItsHeader) {
    namespace files = fcc::imagefiles;
    // Each live file declares a size other than 248 x 292; decoding the declared 8192 x 8192 would
    // be large, so the refusal must come from the header.
    imageio::writeFileBytes(path("bomb.png"), files::pngBomb(8192, 8192, 16, 6));
    imageio::writeFileBytes(path("wide.png"), files::pngFile({260, 300, 8, 0}));
    imageio::writeFileBytes(path("claims.pgm"), files::pgmBomb(16384, 4096, 72 * 1024));
    // The raw file has exactly 72416 bytes, the right count for 248 x 292, but --live-size says
    // 292 x 248, so the declared size is refused even though the byte count fits.
    imageio::writeFileBytes(path("live.raw"), files::Bytes(72416, 100));
    const struct {
        std::vector<std::string> liveArgs;
        std::string message;
    } cases[] = {
        {{path("bomb.png")}, path("bomb.png") + ": 8192x8192 pixels, the image must be 248x292"},
        {{path("wide.png")}, path("wide.png") + ": 260x300 pixels, the image must be 248x292"},
        {{path("claims.pgm")}, path("claims.pgm") + ": 16384x4096 pixels, the image must be 248x292"},
        {{path("live.raw"), "--live-size", "292x248"}, path("live.raw") + ": 292x248 pixels, the image must be 248x292"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"check", "--card", kCard, "--layout", "3", "--live"};
        args.insert(args.end(), c.liveArgs.begin(), c.liveArgs.end());
        const auto r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(KestromCli, BadInputIsRefusedWithAReason) {
    const std::string live = (kSamples / "live-holder.pgm").string();
    auto rle = imageio::readFileBytes(kCard);
    // Offset 30 of a BMP is its compression field.
    rle[30] = 1;  // run-length compression
    imageio::writeFileBytes(path("rle.bmp"), rle);
    // A 300 x 300 card has no room for the layout 3 window; the shipped card has none for layout 1
    // either.
    imageio::writeBmp24(path("small.bmp"), imageio::RgbImage{300, 300, std::vector<uint8_t>(300 * 300 * 3, 200)});
    auto cut = imageio::readFileBytes(kCard);
    cut.resize(cut.size() / 2);
    imageio::writeFileBytes(path("cut.bmp"), cut);
    imageio::writePgm(path("wide.pgm"), imageio::GreyImage{260, 300, std::vector<uint8_t>(260 * 300, 200)});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"check", "--card", path("missing.bmp"), "--layout", "3", "--live", live}, "cannot open file"},
        {{"check", "--card", path("rle.bmp"), "--layout", "3", "--live", live}, "compressed BMP is not supported"},
        {{"check", "--card", path("cut.bmp"), "--layout", "3", "--live", live}, "cut short"},
        {{"check", "--card", path("small.bmp"), "--layout", "3", "--live", live}, "no room for the window of layout 3"},
        {{"check", "--card", kCard, "--layout", "1", "--live", live}, "no room for the window of layout 1"},
        {{"check", "--card", kCard, "--layout", "5", "--live", live}, "from 1 to 4"},
        {{"check", "--card", kCard, "--live", live}, "--layout is required"},
        {{"check", "--card", kCard, "--layout", "3", "--live", path("wide.pgm")}, "must be 248x292"},
        {{"check", "--card", kCard, "--layout", "3", "--live", path("missing.pgm")}, "cannot open file"},
        {{"scan"}, "-o is required"},
        {{"probe"}, "unknown command"},
    };
    // Every case, including no arguments at all, ends with exit 2 and its message on standard
    // error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
