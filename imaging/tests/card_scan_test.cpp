// Card scans in every format: the reader gives the raster of the BMP, the
// card check the same result; damaged files are refused with the file named.
#include <gtest/gtest.h>
#include <kestrom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "card_files.h"
#include "cardcheck/card_check.h"
#include "imaging/card_scan.h"

namespace fs = std::filesystem;
using namespace fcc;
using namespace fcc::cardfiles;
using imageio::ColourImage;

namespace {

// Samples are found under FCC_SOURCE_DIR, so the tests run from any working directory. kCardBmp is
// the reference scan that every other format is compared with.
const fs::path kSamples = fs::path(FCC_SOURCE_DIR) / "samples";
const std::string kCardBmp = (kSamples / "card-layout3.bmp").string();

// Copies a width x height window starting at (x0, y0) out of a packed raster of 3 bytes a pixel,
// row by row. Each source row starts at (y * card.width + x0) * 3, so x0 = 701 and y = 70 on a
// 1000-wide card give 210,603. The window must lie inside the card, since no bounds are checked
// here.
ColourImage crop(const ColourImage& card, int32_t x0, int32_t y0, int32_t width, int32_t height) {
    ColourImage out{width, height, {}};
    for (int32_t y = y0; y < y0 + height; ++y) {
        const auto* row = card.rgb.data() + (static_cast<std::size_t>(y) * card.width + x0) * 3;
        out.rgb.insert(out.rgb.end(), row, row + width * 3);
    }
    return out;
}

// The 5-5-5 pixels of a 16-bit BMP widened back to 8 bits.
ColourImage fiveBits(ColourImage card) {
    // Keeps the top five bits of each byte and rescales 0..31 to 0..255 with rounding: 200 >> 3 =
    // 25, and (25 * 255 + 15) / 31 = 206. 255 maps to 255 and 0 to 0.
    for (auto& v : card.rgb) v = static_cast<uint8_t>(((v >> 3) * 255 + 15) / 31);
    return card;
}

class CardScan : public ::testing::Test {
protected:
    // Read once for the whole suite. Every test shares card_ and only reads, crops or converts it,
    // never changing it in place.
    static void SetUpTestSuite() { card_ = imageio::readCardScanFile(kCardBmp); }
    fs::path scratch(const std::string& name) const {
        // The process id keeps scratch names apart when several test processes share the temporary
        // folder.
        return fs::temp_directory_path() / ("fcc_card_scan_" + std::to_string(::getpid()) + "_" + name);
    }
    static inline ColourImage card_;
};

struct FormatCase {
    const char* name;
    Bytes bytes;
    ColourImage expected;
};

// A patch with an odd width (BMP rows carry padding) in every format.
std::vector<FormatCase> formatCases(const ColourImage& card, const fs::path& tiffScratch) {
    // 97 pixels make 291 bytes in a 24-bit row, so each BMP row carries one padding byte to reach
    // 292. An 8-bit grey row of 97 bytes carries three.
    const ColourImage colour = crop(card, 701, 70, 97, 61);
    const ColourImage grey = greyed(colour);
    // Both TIFF cases go through the same scratch path. The 16-bit BMP keeps only five bits a
    // channel, so its expected raster is the fiveBits form of the patch.
    return {
        {"top-down 24-bit BMP", bmpFile(colour, BmpKind::TopDown24), colour},
        {"8-bit grey BMP", bmpFile(grey, BmpKind::Grey8), grey},
        {"32-bit BMP", bmpFile(colour, BmpKind::Rgb32), colour},
        {"32-bit BMP with colour masks", bmpFile(colour, BmpKind::Masks32), colour},
        {"16-bit BMP", bmpFile(colour, BmpKind::Rgb16), fiveBits(colour)},
        {"RGB PNG", pngFile(colour, PngKind::Rgb), colour},
        {"RGBA PNG", pngFile(colour, PngKind::RgbOpaqueAlpha), colour},
        {"grey PNG", pngFile(grey, PngKind::Grey), grey},
        {"16-bit grey PNG", pngFile(grey, PngKind::Grey16), grey},
        {"palette PNG", pngFile(grey, PngKind::Palette), grey},
        {"RGB TIFF", tiffFile(colour, TiffKind::Rgb, tiffScratch), colour},
        {"16-bit grey TIFF", tiffFile(grey, TiffKind::Grey16, tiffScratch), grey},
    };
}

TEST_F(CardScan, EveryFormatGivesTheRasterOfTheBmp) {
    const fs::path tiffScratch = scratch("patch.tif");
    for (const auto& c : formatCases(card_, tiffScratch)) {
        SCOPED_TRACE(c.name);
        const ColourImage read = imageio::readCardScan(c.bytes, c.name);
        EXPECT_EQ(read.width, c.expected.width);
        EXPECT_EQ(read.height, c.expected.height);
        EXPECT_TRUE(read.rgb == c.expected.rgb);
    }
    fs::remove(tiffScratch);
}

TEST_F(CardScan, JpegIsCloseToTheBmp) {
    const ColourImage colour = crop(card_, 701, 70, 97, 61);
    const ColourImage read = imageio::readCardScan(jpegFile(colour, 95), "card.jpg");
    // The sizes are asserted first because the loop below indexes colour.rgb over the length of
    // read.rgb.
    ASSERT_EQ(read.width, colour.width);
    ASSERT_EQ(read.height, colour.height);
    // Sums absolute per-byte differences; the uint8_t operands promote to int, so negative
    // differences survive std::abs. At JPEG quality 95 the mean over all channel bytes must stay
    // below 4.
    long total = 0;
    for (std::size_t i = 0; i < read.rgb.size(); ++i) total += std::abs(read.rgb[i] - colour.rgb[i]);
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(read.rgb.size()), 4.0);
}

TEST_F(CardScan, BmpGivesTheBridgeRaster) {
    // The bridge's own reader takes 24-bit files bottom-up and top-down.
    const fs::path topDown = scratch("top-down.bmp");
    // Writes the whole card as a top-down file, so the bridge reader is checked on both row orders
    // against the same reader output.
    imageio::writeFileBytes(topDown, bmpFile(card_, BmpKind::TopDown24));
    for (const std::string& file : {kCardBmp, topDown.string()}) {
        SCOPED_TRACE(file);
        const ColourImage read = imageio::readCardScanFile(file);
        // Sized from the reader's raster and zero-filled, so any byte the bridge leaves unwritten
        // shows up as a mismatch unless it happens to be zero.
        std::vector<uint8_t> bridge(read.rgb.size(), 0);
        Convert24BmpToRaw(file.c_str(), bridge.data());
        EXPECT_TRUE(read.rgb == bridge);
    }
    fs::remove(topDown);
}

TEST_F(CardScan, DamagedFilesAreRefusedWithTheirName) {
    const fs::path tiffScratch = scratch("damaged.tif");
    std::vector<FormatCase> cases = formatCases(card_, tiffScratch);
    // The JPEG case has no expected raster; only its refusal is checked.
    cases.push_back({"JPEG", jpegFile(crop(card_, 701, 70, 97, 61), 90), {}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes cut = c.bytes;
        // Keeps the first two thirds of each file, e.g. 3,000 bytes become 2,000. The header
        // survives, but the image data ends early.
        cut.resize(cut.size() * 2 / 3);
        EXPECT_THROW(
            {
                try {
                    (void)imageio::readCardScan(cut, c.name);
                } catch (const imageio::ImageError& e) {
                    // rfind at position 0 returning 0 means the message begins with the case name
                    // and ": ". The catch rethrows so that EXPECT_THROW still sees the ImageError.
                    EXPECT_EQ(std::string(e.what()).rfind(std::string(c.name) + ": ", 0), 0u) << e.what();
                    throw;
                }
            },
            imageio::ImageError);
    }
    // Only the opening bytes of a JPEG, with no image data after them.
    Bytes notJpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
    EXPECT_THROW((void)imageio::readCardScan(notJpeg, "header.jpg"), imageio::ImageError);
    // A GIF signature must be refused as well.
    EXPECT_THROW((void)imageio::readCardScan(Bytes{'G', 'I', 'F', '8', '9', 'a'}, "card.gif"), imageio::ImageError);
    fs::remove(tiffScratch);
}

TEST_F(CardScan, CardCheckGivesTheBmpResultInEveryLosslessFormat) {
    const imageio::GreyImage live = imageio::readGreyImage(kSamples / "live-holder.pgm");
    // The BMP's own result is the reference: each lossless format below must reproduce its status
    // and its exact score.
    const cardcheck::CardCheckResult fromBmp = cardcheck::runCardCheck(card_, 3, live);
    EXPECT_EQ(fromBmp.status, KESTROM_SUCCESS);
    // The PNG and the 8-bit BMP carry a greyed copy, so the card check must score a greyed raster
    // the same as the colour one.
    const ColourImage grey = greyed(card_);
    const fs::path tiffScratch = scratch("card.tif");
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"grey PNG", pngFile(grey, PngKind::Grey)},
        {"RGB TIFF", tiffFile(card_, TiffKind::Rgb, tiffScratch)},
        {"8-bit grey BMP", bmpFile(grey, BmpKind::Grey8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only lossless formats appear here, so the scores are compared for exact equality.
        const cardcheck::CardCheckResult result = cardcheck::runCardCheck(imageio::readCardScan(c.bytes, c.name), 3, live);
        EXPECT_EQ(result.status, fromBmp.status);
        EXPECT_EQ(result.score, fromBmp.score);
    }
    fs::remove(tiffScratch);
}

TEST_F(CardScan, CardCheckRefusesWhatDoesNotFit) {
    const imageio::GreyImage live = imageio::readGreyImage(kSamples / "live-holder.pgm");
    EXPECT_THROW((void)cardcheck::runCardCheck(card_, 1, live), imageio::ImageError);  // window beyond row 638
    // Argument 5 fails with std::out_of_range, a different exception type from the window case
    // above.
    EXPECT_THROW((void)cardcheck::runCardCheck(card_, 5, live), std::out_of_range);
    // A uniform grey live image of 260 x 292 pixels, which the card check must refuse.
    const imageio::GreyImage wide{260, 292, std::vector<uint8_t>(260 * 292, 128)};
    EXPECT_THROW((void)cardcheck::runCardCheck(card_, 3, wide), imageio::ImageError);
}

}  // namespace
