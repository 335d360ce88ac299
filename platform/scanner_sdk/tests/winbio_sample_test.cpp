// Reading finger images out of raw samples of the Windows Biometric
// Framework, and bringing them to the scanner's frame with the code every
// reader shares.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scanner_sdk.h"
#include "test_images.h"
#include "winbio_sample.h"
#include "winbio_sample_builder.h"

namespace {

namespace wb = scanner_sdk::winbio;
using scanner_sdk::GreyImage;
using scanner_sdk::readWinBioSample;
using scanner_sdk::toScannerFrame;
using test_support::buildWinBioSample;
using test_support::kSampleDataAt;
using test_support::kSampleHeaderAt;
using test_support::kSampleRecordAt;

// Builds a width x height image whose pixels come from test_support::fingerLike.
GreyImage finger(int32_t width, int32_t height) {
    return GreyImage{width, height, test_support::fingerLike(width, height)};
}

// The fields go to the spec in declaration order. The pointer into image.pixels is only read while
// buildWinBioSample copies the pixels in, before it returns.
std::vector<uint8_t> sampleOf(const GreyImage &image, uint16_t resolution = 500,
                              uint8_t units = wb::kAnsi381ScaleUnitsPerInch) {
    return buildWinBioSample({image.width, image.height, image.pixels.data(), resolution, units});
}

// Writes the raw bytes of value at offset in native order, with no bounds check. offset +
// sizeof(T) must lie inside bytes.
template <typename T>
void put(std::vector<uint8_t> &bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Each case reads a built sample back, then checks that toScannerFrame gives exactly what
// resampleTo500Dpi followed by fitToFrame gives. For per-inch units the expected density is
// resolution / 25.4, e.g. 500 / 25.4 ≈ 19.685 pixels per mm. For per-cm units it is resolution /
// 10, e.g. 197 gives 19.7.
TEST(WinBioSample, ReadsTheImageAndBringsItToTheFrameAsEveryReaderDoes) {
    struct Case {
        uint16_t resolution;
        uint8_t units;
        double pixelsPerMm;
        int32_t width, height;
    };
    const Case cases[] = {
        {500, wb::kAnsi381ScaleUnitsPerInch, 500 / 25.4, 260, 300},
        {508, wb::kAnsi381ScaleUnitsPerInch, 508 / 25.4, 256, 320},
        {1000, wb::kAnsi381ScaleUnitsPerInch, 1000 / 25.4, 520, 600},
        {197, wb::kAnsi381ScaleUnitsPerCm, 19.7, 200, 240},
    };
    for (const Case &c : cases) {
        // All four resolutions differ, so the trace alone tells which case failed.
        SCOPED_TRACE(c.resolution);
        const GreyImage image = finger(c.width, c.height);
        const scanner_sdk::WinBioImage read = readWinBioSample(sampleOf(image, c.resolution, c.units));
        // ASSERT stops the test at an unread sample, because the checks after it would only look
        // at an empty image.
        ASSERT_TRUE(read.read()) << read.refusal;
        EXPECT_EQ(read.image.width, c.width);
        EXPECT_EQ(read.image.height, c.height);
        EXPECT_EQ(read.image.pixels, image.pixels);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the reader must reach the
        // same quotient as the table.
        EXPECT_DOUBLE_EQ(read.pixelsPerMm, c.pixelsPerMm);
        const GreyImage framed = toScannerFrame(read.image, read.pixelsPerMm);
        const GreyImage expected = scanner_sdk::fitToFrame(scanner_sdk::resampleTo500Dpi(image, c.pixelsPerMm),
                                                          NBIO_IMAGE_WIDTH, NBIO_IMAGE_HEIGHT);
        EXPECT_EQ(framed.width, NBIO_IMAGE_WIDTH);
        EXPECT_EQ(framed.height, NBIO_IMAGE_HEIGHT);
        EXPECT_EQ(framed.pixels, expected.pixels);
    }
}

// A 1000 dpi image is halved to 248 x 292, and the size check shows that this already matches the
// frame, so nothing is cut or padded.
TEST(WinBioSample, TheFrameHalvesA1000DpiImage) {
    // Every other pixel of a 496 x 584 image fills the frame exactly.
    const GreyImage image = finger(496, 584);
    const GreyImage framed = toScannerFrame(image, 1000 / 25.4);
    ASSERT_EQ(framed.pixels.size(), size_t{248} * 292);
    // Steps of 37 and 31 visit 8 rows (0 to 259) and 8 columns (0 to 217), 64 pixels in all.
    // Framed pixel (x, y) must equal source pixel (2x + 1, 2y + 1): for example, (1, 1) comes from
    // (3, 3).
    for (int32_t y = 0; y < 292; y += 37) {
        for (int32_t x = 0; x < 248; x += 31) {
            EXPECT_EQ(framed.pixels[static_cast<size_t>(y) * 248 + x],
                      image.pixels[static_cast<size_t>(2 * y + 1) * 496 + 2 * x + 1]);
        }
    }
}

TEST(WinBioSample, RefusesMalformedSamplesWithTheReason) {
    using Spoil = std::function<void(std::vector<uint8_t> &)>;
    struct Case {
        const char *what;
        Spoil spoil;
        const char *reason;
    };
    // This is the offset of the standard data block's BirData within the Bir at the start of the
    // sample, and several cases write through it.
    const size_t standardBlock = offsetof(wb::Bir, standardDataBlock);
    const Case cases[] = {
        {"cut inside the record header", [](auto &b) { b.resize(20); }, "shorter than its record header"},
        {"header block past the end", [](auto &b) { put<uint32_t>(b, offsetof(wb::BirData, offset), 0xFFFFFFF0u); },
         "header block lies outside"},
        {"header block too short", [](auto &b) { put<uint32_t>(b, offsetof(wb::BirData, size), 8); },
         "header block is too short"},
        {"wrong format owner",
         [](auto &b) { put<uint16_t>(b, kSampleHeaderAt + offsetof(wb::BirHeader, biometricDataFormat), 0x0031); },
         "not an ANSI 381 finger image (format owner 0x0031, type 0x0401)"},
        {"data block offset and size wrapping round",
         [standardBlock](auto &b) {
             // 0xFFFFFF00 + 0x200 wraps in 32 bits to 0x100, an end that lies inside the sample.
             // The reader must still refuse the block.
             put<uint32_t>(b, standardBlock + offsetof(wb::BirData, offset), 0xFFFFFF00u);
             put<uint32_t>(b, standardBlock + offsetof(wb::BirData, size), 0x200u);
         },
         "data block lies outside"},
        {"data block longer than the sample",
         [standardBlock](auto &b) { put<uint32_t>(b, standardBlock + offsetof(wb::BirData, size), 1u << 20); },
         "data block lies outside"},
        {"data block too short for the image header",
         [standardBlock](auto &b) { put<uint32_t>(b, standardBlock + offsetof(wb::BirData, size), 30); },
         "shorter than the ANSI 381 header"},
        {"data block too short for the finger record",
         [standardBlock](auto &b) { put<uint32_t>(b, standardBlock + offsetof(wb::BirData, size), 48); },
         "shorter than the finger image record"},
        {"no finger image",
         [](auto &b) { put<uint8_t>(b, kSampleDataAt + offsetof(wb::Ansi381Header, elementCount), 0); },
         "holds no finger image"},
        {"16-bit pixels", [](auto &b) { put<uint8_t>(b, kSampleDataAt + offsetof(wb::Ansi381Header, pixelDepth), 16); },
         "16-bit pixels"},
        {"compressed",
         [](auto &b) { put<uint8_t>(b, kSampleDataAt + offsetof(wb::Ansi381Header, imageCompressionAlg), 2); },
         "compressed image"},
        {"unknown scale units",
         [](auto &b) { put<uint8_t>(b, kSampleDataAt + offsetof(wb::Ansi381Header, scaleUnits), 0); },
         "unknown scale units 0"},
        {"no resolution",
         [](auto &b) {
             // Only the two image resolutions are cleared; the scan resolutions stay at 500, and
             // the refusal reports the cleared pair as "0 x 0".
             put<uint16_t>(b, kSampleDataAt + offsetof(wb::Ansi381Header, horizontalImageResolution), 0);
             put<uint16_t>(b, kSampleDataAt + offsetof(wb::Ansi381Header, verticalImageResolution), 0);
         },
         "image resolution 0 x 0"},
        {"record longer than the data block",
         [](auto &b) { put<uint32_t>(b, kSampleRecordAt + offsetof(wb::Ansi381Record, blockLength), 1u << 24); },
         "does not fit the data block"},
        {"record shorter than itself",
         [](auto &b) { put<uint32_t>(b, kSampleRecordAt + offsetof(wb::Ansi381Record, blockLength), 4); },
         "does not fit the data block"},
        {"zero width",
         [](auto &b) { put<uint16_t>(b, kSampleRecordAt + offsetof(wb::Ansi381Record, horizontalLineLength), 0); },
         "an empty image (0 x 40)"},
        {"more pixels than the record holds",
         [](auto &b) { put<uint16_t>(b, kSampleRecordAt + offsetof(wb::Ansi381Record, verticalLineLength), 41); },
         "image is longer than its record"},
        {"pixels cut off at the end of the sample", [](auto &b) { b.pop_back(); }, "lies outside"},
    };
    // The 30 x 40 sample holds 1200 pixels. Setting the height to 41 asks for 1230, and setting
    // the width to 0 gives the "0 x 40" refusal. pop_back leaves the data block one byte past the
    // end.
    const std::vector<uint8_t> good = sampleOf(finger(30, 40));
    // Because the unspoiled sample reads, each refusal below can only come from its own spoil.
    ASSERT_TRUE(readWinBioSample(good).read());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh copy, so earlier spoils never pile up.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        // An exact-size copy, so that a read past its end is caught by the
        // sanitizers.
        const std::vector<uint8_t> sample(bytes.begin(), bytes.end());
        const scanner_sdk::WinBioImage read = readWinBioSample(sample);
        EXPECT_FALSE(read.read());
        // The reason is matched as a substring, so the refusal may say more around it.
        EXPECT_NE(read.refusal.find(c.reason), std::string::npos) << read.refusal;
        // A refused read must hand back no pixels at all.
        EXPECT_TRUE(read.image.pixels.empty());
    }
}

} // namespace
