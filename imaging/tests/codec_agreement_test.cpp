// The codec back ends agree: the Linux build's codec libraries and the
// Windows Imaging Component give the same rasters for PNG and TIFF, JPEG
// rasters within a small tolerance, and refuse the same oversized headers
// with the same texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "codec_fixtures.h"
#include "imaging/decoders.h"
#include "imaging/image.h"
#include "imaging/on_white.h"

using namespace fcc::imageio;
using namespace fcc::codecfixtures;

namespace {

#if defined(_WIN32)
// Two JPEG decoders may upsample the colour and round the inverse transform
// differently: grey files gave equal rasters, the colour file (noise, 4:2:0)
// differed by 17 at most and by 1.87 on average under Wine.
constexpr int kJpegTolerance = 20;
// On Windows two different JPEG decoders are compared, so a per-pixel bound and a mean bound
// apply.
constexpr double kJpegMeanTolerance = 2.5;
#else
// Elsewhere the decoder under test is the one that produced the recorded rasters, so JPEG rasters
// must match exactly.
constexpr int kJpegTolerance = 0;
constexpr double kJpegMeanTolerance = 0;
#endif

// Formats one initializer row in the layout of kLinuxRasters, e.g. {"grey8.png", 37, 23,
// 0x...ull}, so a printed table can be pasted in as it stands. The 32-byte buffer holds "0x",
// sixteen hex digits, "ull" and the terminator.
std::string tableLine(const std::string& name, const GreyImage& image) {
    char digest[32];
    std::snprintf(digest, sizeof digest, "0x%016llxull", static_cast<unsigned long long>(rasterDigest(image)));
    return "    {\"" + name + "\", " + std::to_string(image.width) + ", " + std::to_string(image.height) + ", " +
           digest + "},\n";
}

}  // namespace

TEST(CodecAgreement, LosslessFilesGiveTheLinuxRasters) {
    std::map<std::string, RecordedRaster> recorded;
    // Indexed by name, so losslessFixtures and the recorded table may list their files in
    // different orders.
    for (const auto& r : recordedRasters()) recorded[r.name] = r;
    std::string table;
    bool changed = false;
    for (const auto& fixture : losslessFixtures()) {
        SCOPED_TRACE(fixture.name);
        GreyImage image;
        try {
            // A decode error fails only this fixture; continue moves on, so the remaining rasters
            // are still compared and added to the table.
            image = decodeGreyImage(fixture.bytes, fixture.name);
        } catch (const ImageError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // Every decoded raster is added, not only the changed ones, so the printed table is
        // complete.
        table += tableLine(fixture.name, image);
        const auto it = recorded.find(fixture.name);
        // A name missing from the recorded table counts as a difference, as does a changed size or
        // digest.
        const bool same = it != recorded.end() && it->second.width == image.width &&
                          it->second.height == image.height && it->second.digest == rasterDigest(image);
        EXPECT_TRUE(same) << "raster differs from the Linux build's";
        changed = changed || !same;
    }
#if !defined(_WIN32)
    // Only non-Windows builds print the table, and only when something differed.
    if (changed) std::fputs(("The rasters read here (codec_rasters.h):\n" + table).c_str(), stderr);
#endif
}

TEST(CodecAgreement, JpegFilesGiveTheLinuxRastersWithinTheTolerance) {
    const auto fixtures = jpegFixtures();
    // Skipped rather than failed when the data folder is absent, because jpegFixtures then returns
    // nothing.
    if (fixtures.empty()) GTEST_SKIP() << "imaging/tests/data not found";
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const GreyImage image = decodeGreyImage(fixture.bytes, fixture.name);
        // Asserted before the loop, which indexes the recorded pixels over the length of the
        // decoded ones.
        ASSERT_EQ(image.width, fixture.linuxRaster.width);
        ASSERT_EQ(image.height, fixture.linuxRaster.height);
        int largest = 0;
        double sum = 0;
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            // Samples are widened to int before subtracting, so the difference keeps its sign for
            // std::abs.
            const int difference = std::abs(int{image.pixels[i]} - int{fixture.linuxRaster.pixels[i]});
            largest = std::max(largest, difference);
            sum += difference;
        }
        const double mean = sum / static_cast<double>(image.pixels.size());
        EXPECT_LE(largest, kJpegTolerance);
        EXPECT_LE(mean, kJpegMeanTolerance);
        // Printed on every run, so the margin to the tolerances is visible even when the test
        // passes.
        std::printf("%s: difference from the Linux raster %d at most, %.2f on average\n", fixture.name.c_str(),
                    largest, mean);
    }
}

TEST(CodecAgreement, OversizedHeadersAreRefusedWithTheLinuxTexts) {
    for (const auto& bomb : codecBombs()) {
        SCOPED_TRACE(bomb.name);
        try {
            (void)decodeGreyImage(bomb.bytes, bomb.name);
            // A bomb that decodes at all fails the test. A refusal must read exactly: the name, ":
            // image too large, " and the bomb's message.
            ADD_FAILURE() << "accepted";
        } catch (const ImageError& e) {
            const std::string error = e.what();
            EXPECT_EQ(error, bomb.name + ": image too large, " + bomb.message) << error;
        }
        // With a ReadLimits that demands exactly 4 x 4, the header's claimed size must still be
        // refused.
        ReadLimits exact;
        exact.exactSize = RasterSize{4, 4};
        EXPECT_THROW((void)decodeGreyImage(bomb.bytes, bomb.name, std::nullopt, exact), ImageError);
    }
}

#if !defined(_WIN32)
// The compositing that the Windows back end does itself is libpng's, for
// every 8-bit grey and alpha pair and a spread of 16-bit ones.
TEST(CodecAgreement, LayingOnWhiteIsLibpngs) {
    for (const auto& fixture : losslessFixtures()) {
        // Only the two grey + alpha files are checked. The 8-bit one is 256 x 256 with grey x and
        // alpha y, so every pair of 8-bit values occurs once.
        if (fixture.name != "grey-alpha8.png" && fixture.name != "grey-alpha16.png") continue;
        SCOPED_TRACE(fixture.name);
        const auto decoded = fcc::imageio::detail::decodePng(fixture.bytes, fixture.name);
        const bool wide = fixture.name == "grey-alpha16.png";
        // The file's samples, read back from its stored deflate blocks.
        std::vector<uint8_t> raw;
        // Walks the chunks after the 8-byte signature. Each chunk holds 4 bytes of length, 4 of
        // type, the data and a 4-byte CRC, hence the step of 12 + length.
        for (std::size_t at = 8; at + 8 <= fixture.bytes.size();) {
            const uint32_t length = (uint32_t{fixture.bytes[at]} << 24) | (uint32_t{fixture.bytes[at + 1]} << 16) |
                                    (uint32_t{fixture.bytes[at + 2]} << 8) | fixture.bytes[at + 3];
            if (std::string(fixture.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            fixture.bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT") {
                // Relies on the fixture writing stored deflate blocks. After the 2-byte zlib
                // header, each block has one header byte, a 2-byte little-endian length and its
                // complement, then n literal bytes. The bound stops before the 4-byte Adler-32
                // trailer.
                for (std::size_t p = at + 8 + 2; p + 5 <= at + 8 + length - 4;) {
                    const std::size_t n = fixture.bytes[p + 1] | (std::size_t{fixture.bytes[p + 2]} << 8);
                    raw.insert(raw.end(), fixture.bytes.begin() + static_cast<std::ptrdiff_t>(p + 5),
                               fixture.bytes.begin() + static_cast<std::ptrdiff_t>(p + 5 + n));
                    p += 5 + n;
                }
            }
            at += 12 + length;
        }
        // One filter byte per row, then 2 bytes a pixel at 8 bits or 4 at 16 bits. The 256-wide
        // 8-bit file gives 513 bytes a row, the 37-wide 16-bit file 149.
        const std::size_t rowBytes = 1 + static_cast<std::size_t>(decoded.width) * (wide ? 4 : 2);
        ASSERT_EQ(raw.size(), rowBytes * static_cast<std::size_t>(decoded.height));
        for (int32_t y = 0; y < decoded.height; ++y)
            for (int32_t x = 0; x < decoded.width; ++x) {
                // Skips the row's filter byte, which the fixture always writes as 0, so the
                // samples are read unfiltered. 16-bit samples are big-endian, grey before alpha.
                const uint8_t* p = raw.data() + static_cast<std::size_t>(y) * rowBytes + 1 +
                                   static_cast<std::size_t>(x) * (wide ? 4 : 2);
                const uint8_t expected =
                    wide ? fcc::imageio::detail::pngOnWhite16(static_cast<uint16_t>((p[0] << 8) | p[1]),
                                                               static_cast<uint16_t>((p[2] << 8) | p[3]))
                         : fcc::imageio::detail::pngOnWhite8(p[0], p[1]);
                ASSERT_EQ(decoded.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(decoded.width) +
                                         static_cast<std::size_t>(x)],
                          expected)
                    << "at " << x << "," << y;
            }
    }
}
#endif
