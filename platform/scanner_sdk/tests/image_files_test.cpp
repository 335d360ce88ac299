// The simulated scanner's image files and fitting images to the frame.
#include <gtest/gtest.h>

#include <numeric>

#include "grey_image.h"
#include "image_files.h"
#include "test_images.h"

namespace {

using namespace scanner_sdk;
using test_support::bmp8Bytes;
using test_support::pgmBytes;

// Tests the PGM and 8-bit BMP decoders, the centred crop-or-pad fit to a fixed frame and the
// resampling to 500 dpi. The images come from byte buffers built by the test helpers; only the
// last refusal case reads a path on disk. ramp returns count bytes counting up from 0, so for the
// sizes used here (at most 20) each pixel's value equals its index.
std::vector<uint8_t> ramp(size_t count) {
    std::vector<uint8_t> pixels(count);
    std::iota(pixels.begin(), pixels.end(), uint8_t{0});
    return pixels;
}

TEST(ImageFiles, PgmWithCommentsAndSmallMaxValue) {
    const auto image = decodePgm(pgmBytes(3, 2, {0, 1, 2, 3, 15, 99}, "# a comment\n", 15));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // A maximum of 15 scales samples to 0..255. For example, 1 becomes 1 * 255 / 15 = 17 and 3
    // becomes 51, while both 15 and 99 give 255, so a sample above the maximum saturates rather
    // than wraps.
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{0, 17, 34, 51, 255, 255})); // above max: white
}

TEST(ImageFiles, BmpRowsComeOutTopToBottomEitherWay) {
    // The helper's stride is (5 + 3) & ~3 = 8, so each stored row carries 3 pad bytes that the
    // decoder has to skip or the rows would shift.
    const std::vector<uint8_t> pixels = ramp(5 * 3); // width 5: rows padded to 8
    // A positive height stores rows bottom-up and a negative one top-down; both must decode to the
    // same top-down pixels.
    for (const int32_t height : {3, -3}) {
        const auto image = decodeBmp8(bmp8Bytes(5, height, pixels));
        ASSERT_TRUE(image) << height;
        EXPECT_EQ(image->pixels, pixels) << height;
    }
}

TEST(ImageFiles, BmpPaletteGivesTheGrey) {
    std::vector<uint8_t> bytes = bmp8Bytes(1, 1, {3});
    // The file and info headers take 54 bytes and each palette entry 4, in blue, green, red order,
    // so entry 3 starts at 54 + 12.
    bytes[54 + 12] = 30; // palette entry 3: blue 30, green 60, red 90
    bytes[54 + 13] = 60;
    bytes[54 + 14] = 90;
    const auto image = decodeBmp8(bytes);
    ASSERT_TRUE(image);
    // 60 is both the green value and the mean of 30, 60 and 90; the check shows the palette is
    // looked up rather than the index 3 being taken as the grey.
    EXPECT_EQ(image->pixels[0], 60);
}

TEST(ImageFiles, MalformedFilesAreRefused) {
    const auto pgm = pgmBytes(4, 4, ramp(16));
    const auto bmp = bmp8Bytes(4, 4, ramp(16));
    // Both lambdas take the buffer by value, so pgm and bmp stay intact for every case below.
    auto truncated = [](std::vector<uint8_t> b, size_t drop) {
        b.resize(b.size() - drop);
        return b;
    };
    auto patched = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> with) {
        std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    EXPECT_FALSE(decodePgm(truncated(pgm, 1)));
    // A maximum above 255 means two bytes per sample.
    EXPECT_FALSE(decodePgm(pgmBytes(4, 4, ramp(16), "", 256)));        // 16-bit samples
    EXPECT_FALSE(decodePgm(pgmBytes(0, 4, {})));                       // no width
    // The header claims nearly 10^10 pixels, but only 16 bytes follow it.
    EXPECT_FALSE(decodePgm(pgmBytes(99999, 99999, ramp(16))));         // absurd size
    // Byte 1 is the digit after 'P'.
    EXPECT_FALSE(decodePgm(patched(pgm, 1, {'2'})));                   // ASCII PGM
    EXPECT_FALSE(decodePgm(std::vector<uint8_t>{'P', '5', '\n', '4'})); // header cut short
    EXPECT_FALSE(decodeBmp8(truncated(bmp, 1)));
    // This leaves 20 bytes, fewer than the 54 bytes of headers.
    EXPECT_FALSE(decodeBmp8(truncated(bmp, bmp.size() - 20)));
    // Offset 28 holds the bits per pixel, which the helper sets to 8.
    EXPECT_FALSE(decodeBmp8(patched(bmp, 28, {24})));                  // 24 bits per pixel
    // Offset 30 holds the compression field, which the helper leaves at 0.
    EXPECT_FALSE(decodeBmp8(patched(bmp, 30, {1})));                   // compressed
    // Offset 18 holds the width, here 0x7FFFFFFF little-endian.
    EXPECT_FALSE(decodeBmp8(patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F}))); // absurd width
    // Offset 22 holds the height, here INT32_MIN, whose negation does not fit an int32_t.
    EXPECT_FALSE(decodeBmp8(patched(bmp, 22, {0, 0, 0, 0x80})));       // most negative height
    // Offset 10 holds the start of the pixel data, which this points far past the end of the
    // buffer.
    EXPECT_FALSE(decodeBmp8(patched(bmp, 10, {0xF0, 0xFF, 0xFF, 0xFF}))); // pixels past the end
    // Offset 14 holds the info header's size, 40 in the helper.
    EXPECT_FALSE(decodeBmp8(patched(bmp, 14, {0xF0, 0xFF, 0xFF, 0xFF}))); // header longer than file
    EXPECT_FALSE(readGreyImageFile("/nonexistent/finger.pgm"));
}

TEST(GreyImageFit, LargerImagesAreCroppedAroundTheCentre) {
    const GreyImage image{5, 4, ramp(20)};
    // Row 1 of the 5-wide ramp holds 5..9 and row 2 holds 10..14; offset 1 on each axis picks 6,
    // 7, 8 and 11, 12, 13.
    const GreyImage framed = fitToFrame(image, 3, 2);
    // Offsets (5 - 3) / 2 = 1 and (4 - 2) / 2 = 1.
    EXPECT_EQ(framed.pixels, (std::vector<uint8_t>{6, 7, 8, 11, 12, 13}));
}

TEST(GreyImageFit, SmallerImagesArePaddedWithWhite) {
    const GreyImage image{2, 1, {1, 2}};
    const GreyImage framed = fitToFrame(image, 5, 4);
    // Offsets (5 - 2) / 2 = 1 and (4 - 1) / 2 = 1.
    std::vector<uint8_t> expected(20, 255);
    // Row 1, column 1 of a 5-wide frame is index 1 * 5 + 1 = 6.
    expected[6] = 1;
    expected[7] = 2;
    EXPECT_EQ(framed.pixels, expected);
    // An empty image yields a frame that is white throughout.
    EXPECT_EQ(fitToFrame(GreyImage{}, 2, 2).pixels, std::vector<uint8_t>(4, 255));
}

TEST(GreyImageFit, ResamplingTo500Dpi) {
    const GreyImage image{4, 2, ramp(8)};
    // A density of 0 counts as already 500 dpi, so the pixels come back unchanged.
    EXPECT_EQ(resampleTo500Dpi(image, 0.0).pixels, image.pixels);             // unknown: 500 dpi
    EXPECT_EQ(resampleTo500Dpi(image, kPixelsPerMm500Dpi).pixels, image.pixels);
    // Half the density doubles both sides, so 4 x 2 becomes 8 x 4.
    const GreyImage doubled = resampleTo500Dpi(image, kPixelsPerMm500Dpi / 2.0); // 250 dpi
    EXPECT_EQ(doubled.width, 8);
    EXPECT_EQ(doubled.height, 4);
    // In these samples, output column x reads source column x / 2: columns 0 and 1 give 0, and
    // column 2 gives 1.
    EXPECT_EQ(doubled.pixels[0], 0);
    EXPECT_EQ(doubled.pixels[1], 0);
    EXPECT_EQ(doubled.pixels[2], 1);
    // Index 8 * 3 + 7 is the last pixel of the output; it maps to source row 1, column 3, whose
    // value is 4 + 3 = 7.
    EXPECT_EQ(doubled.pixels[8 * 3 + 7], 7);
    // Twice the density halves both sides, so 4 x 2 becomes 2 x 1.
    const GreyImage halved = resampleTo500Dpi(image, kPixelsPerMm500Dpi * 2.0); // 1000 dpi
    EXPECT_EQ(halved.width, 2);
    EXPECT_EQ(halved.height, 1);
}

} // namespace
