// Image files: every format reads into the same grey raster; bad files get
// a clear error and no read beyond the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include <tiffio.h>

#include "imageio/decoders.h"
#include "imageio/image.h"

namespace fs = std::filesystem;
using namespace fcc::imageio;

namespace {

// Writes images in each supported format and reads them back through readGreyImage; checks the
// exact PGM header, the colour-to-grey rule, top-down BMP and plain PGM, size strings, and damaged
// files that must raise ImageError naming the file and the cause. The fixture makes a folder per
// test under the temporary directory and removes it after each test. TIFF files come from libtiff
// through tiffBytes, so the plain TIFF reader is compared with libtiff's own pixels. The FVC tests
// read a shared data folder and skip when it is absent.
class ImageIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes out of each other's folders; the test
        // name separates tests within one process.
        dir_ = fs::temp_directory_path() /
               ("fcc_imageio_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }
    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeFileBytes(path(name), bytes);
    }

    // 5 x 3 picture with distinct values, an odd width so BMP rows carry padding.
    static GreyImage sample() {
        // Values 0, 17, ..., 238 are all distinct, so a swapped or shifted row changes the result.
        GreyImage image{5, 3, {}};
        for (int i = 0; i < 15; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 17));
        return image;
    }

    fs::path dir_;
};

void expectSame(const GreyImage& a, const GreyImage& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(ImageIoTest, EveryWrittenFormatReadsBackTheSamePixels) {
    const GreyImage image = sample();
    writePgm(path("a.pgm"), image);
    writePng(path("a.png"), image);
    writeBmp8(path("a.bmp"), image);
    // The colour copy repeats each grey value in all three channels, so the grey rule returns it
    // unchanged and c.bmp must read as the grey sample.
    RgbImage colour{5, 3, {}};
    for (uint8_t v : image.pixels) colour.pixels.insert(colour.pixels.end(), {v, v, v});
    writeBmp24(path("c.bmp"), colour);
    // A raw file has no header; its size must be passed, and 5 x 3 matches its 15 bytes.
    writeBytes("a.raw", image.pixels);
    for (const char* name : {"a.pgm", "a.png", "a.bmp", "c.bmp"}) {
        SCOPED_TRACE(name);
        expectSame(readGreyImage(path(name)), image);
    }
    expectSame(readGreyImage(path("a.raw"), RasterSize{5, 3}), image);
}

TEST_F(ImageIoTest, PgmHeaderIsExact) {
    // The header "P5\n5 3\n255\n" is 11 bytes, followed by exactly one byte per pixel.
    const auto bytes = encodePgm(5, 3, sample().pixels);
    const std::string header(bytes.begin(), bytes.begin() + 11);
    EXPECT_EQ(header, "P5\n5 3\n255\n");
    EXPECT_EQ(bytes.size(), 11u + 15u);
}

TEST_F(ImageIoTest, ColourBecomesGreyByTheBridgeRule) {
    // (10 + 20 + 31) / 3 = 20, truncated.
    EXPECT_EQ(greyOf(10, 20, 31), 20);
    // The second pixel gives (255 + 255 + 254) / 3 = 764 / 3 = 254 after truncation.
    RgbImage colour{2, 1, {10, 20, 31, 255, 255, 254}};
    writeBmp24(path("c.bmp"), colour);
    const auto grey = readGreyImage(path("c.bmp"));
    EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{20, 254}));
    // The same through a colour PPM.
    std::vector<uint8_t> ppm{'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 10, 20, 31, 255, 255, 254};
    writeBytes("c.ppm", ppm);
    EXPECT_EQ(readGreyImage(path("c.ppm")).pixels, (std::vector<uint8_t>{20, 254}));
}

TEST_F(ImageIoTest, TopDownBmpAndPlainPgmWithComments) {
    // A 24-bit BMP with negative height stores rows top first.
    RgbImage colour{1, 2, {9, 9, 9, 200, 200, 200}};
    writeBmp24(path("t.bmp"), colour);
    auto bytes = readFileBytes(path("t.bmp"));
    // Flip to top-down: negate the height and swap the two 4-byte rows.
    const int32_t negative = -2;
    // Offset 22 is the BMP height field in the standard 40-byte info header; pixel data starts at
    // 54, and each one-pixel 24-bit row fills 4 bytes with padding.
    std::memcpy(bytes.data() + 22, &negative, 4);
    std::swap_ranges(bytes.begin() + 54, bytes.begin() + 58, bytes.begin() + 58);
    writeBytes("t.bmp", bytes);
    EXPECT_EQ(readGreyImage(path("t.bmp")).pixels, (std::vector<uint8_t>{9, 200}));

    // A maximum of 15 means values are scaled to 0..255, so 0 stays 0 and 15 becomes 255; the
    // comment lines between header fields must be skipped.
    const std::string plain = "P2\n# comment\n2 1\n# another\n15\n0 15\n";
    writeBytes("p.pgm", {plain.begin(), plain.end()});
    EXPECT_EQ(readGreyImage(path("p.pgm")).pixels, (std::vector<uint8_t>{0, 255}));
}

TEST_F(ImageIoTest, BadFilesGiveClearErrors) {
    const GreyImage image = sample();
    writeBmp8(path("good.bmp"), image);
    auto bmp = readFileBytes(path("good.bmp"));
    // Each damaged copy changes one field of a valid 8-bit BMP: cut loses its last 4 bytes; offset
    // 30 is the compression field, 28 the bits per pixel, 21 the top byte of the width and 46 the
    // count of palette colours.
    auto cut = bmp;
    cut.resize(cut.size() - 4);
    auto compressed = bmp;
    compressed[30] = 1;
    auto fourBit = bmp;
    fourBit[28] = 4;
    auto huge = bmp;
    huge[21] = 0x7f;  // width far beyond any limit
    auto badIndex = bmp;
    badIndex[46] = 2;  // two palette entries only; pixels refer to more
    writePng(path("good.png"), image);
    auto png = readFileBytes(path("good.png"));
    // Half a PNG must fail with a message that mentions PNG.
    png.resize(png.size() / 2);
    // The header promises 15 pixel bytes but only 3 follow.
    const std::string shortPgm = "P5\n5 3\n255\nabc";

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"cut.bmp", cut, "cut short"},
        {"compressed.bmp", compressed, "compressed"},
        {"four.bmp", fourBit, "bits per pixel"},
        {"huge.bmp", huge, "too large"},
        {"index.bmp", badIndex, "palette"},
        {"half.png", png, "PNG"},
        {"short.pgm", {shortPgm.begin(), shortPgm.end()}, "cut short"},
        {"unknown.img", {1, 2, 3, 4, 5}, "unrecognised image format"},
        {"empty.img", {}, "unrecognised image format"},
        {"tiny.tif", {'I', 'I', 42, 0, 8, 0}, "TIFF"},
    };
    // Each error must name both the file and the cause, so both strings are searched in what().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(c.name, c.bytes);
        // Reaching ADD_FAILURE means nothing was thrown; an exception other than ImageError
        // escapes the catch and fails the test.
        try {
            (void)readGreyImage(path(c.name));
            ADD_FAILURE() << "no error";
        } catch (const ImageError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.name), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
    EXPECT_THROW((void)readGreyImage(path("missing.pgm")), ImageError);
    // A folder passed as an image is refused too.
    EXPECT_THROW((void)readGreyImage(dir_), ImageError);
    // Raw bytes must match the given size exactly.
    writeBytes("a.raw", image.pixels);
    // 4 x 3 needs 12 bytes but the file has 15; a size that does not match exactly is refused, not
    // truncated.
    EXPECT_THROW((void)readGreyImage(path("a.raw"), RasterSize{4, 3}), ImageError);
}

TEST_F(ImageIoTest, SizeParsing) {
    EXPECT_EQ(parseSize("248x292"), (RasterSize{248, 292}));
    // Refused: empty strings, missing parts, zero or negative sizes, three parts, spaces, and a
    // width too large.
    for (const char* bad : {"", "x", "248", "248x", "x292", "0x5", "-3x4", "12x34x5", "12 x 34", "99999x2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseSize(bad), ImageError);
    }
}

// Writes a grey 8-bit TIFF through libtiff: mode "w" little-, "wb" big-endian.
std::vector<uint8_t> tiffBytes(const fs::path& path, const GreyImage& image, const char* mode, uint16_t compression,
                               uint16_t photometric, uint32_t rowsPerStrip) {
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (!tif) throw ImageError("cannot write " + path.string());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // Each row is copied out and written as one scanline; TIFFClose flushes the file before its
    // bytes are read back.
    for (int32_t y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row(image.pixels.begin() + y * image.width, image.pixels.begin() + (y + 1) * image.width);
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    return readFileBytes(path);
}

// Plain TIFF files are read without libtiff, with exactly libtiff's pixels;
// the others are left to libtiff.
TEST_F(ImageIoTest, PlainTiffGivesLibtiffPixels) {
    GreyImage image{13, 7, {}};
    // 13 x 7 pixels with values i * 37 + 11, truncated to 8 bits, give varied bytes; 7 rows in
    // strips of 3 leave a shorter last strip.
    for (int i = 0; i < 13 * 7; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 37 + 11));
    const struct {
        const char* name;
        const char* mode;
        uint16_t compression;
        uint16_t photometric;
        uint32_t rowsPerStrip;
        bool plain;
    } cases[] = {
        {"one strip", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 7, true},
        {"strips of 3 rows, big-endian", "wb", COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 3, true},
        {"white is zero", "w", COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2, true},
        {"LZW", "w", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 4, false},
        {"deflate, white is zero", "w", COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISWHITE, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = tiffBytes(path("t.tif"), image, c.mode, c.compression, c.photometric, c.rowsPerStrip);
        // decodePlainTiff returns a value only for files it handles itself: the uncompressed cases
        // are plain, LZW and deflate are not.
        const auto plain = detail::decodePlainTiff(bytes, c.name);
        EXPECT_EQ(plain.has_value(), c.plain);
        // Whichever path decodeGreyImage takes, its pixels must equal libtiff's; for white-is-zero
        // that is all that is checked, while black-is-zero must also equal the written image.
        const GreyImage read = decodeGreyImage(bytes, c.name);
        const detail::Decoded libtiff = detail::decodeTiff(bytes, c.name);
        EXPECT_EQ(read.pixels, libtiff.pixels);
        if (c.photometric == PHOTOMETRIC_MINISBLACK) {
            EXPECT_EQ(read.pixels, image.pixels);
        }
        // Cut short, a plain file is left to libtiff, which refuses it.
        auto cut = bytes;
        // Two thirds of the file leaves strips missing, and the plain reader must decline rather
        // than read beyond the data.
        cut.resize(cut.size() * 2 / 3);
        EXPECT_FALSE(detail::decodePlainTiff(cut, c.name).has_value());
    }
}

TEST(FvcImages, PlainReaderGivesLibtiffPixels) {
    const fs::path dir = fs::path(FCC_SHARED_DATA_DIR);
    // Skips unless the shared data folder holds the FVC image sets.
    if (!fs::exists(dir / "fvc2002-db1b" / "101_1.tif")) GTEST_SKIP() << "no FVC images in " << dir;
    for (const char* set : {"fvc2002-db1b", "fvc2000-db2b"})
        for (const auto& entry : fs::directory_iterator(dir / set)) {
            if (entry.path().extension() != ".tif") continue;
            SCOPED_TRACE(entry.path().string());
            const auto bytes = readFileBytes(entry.path());
            const auto plain = detail::decodePlainTiff(bytes, "fvc");
            // Every .tif in both sets must be handled by the plain reader and give libtiff's
            // pixels.
            ASSERT_TRUE(plain.has_value());
            EXPECT_EQ(plain->pixels, detail::decodeTiff(bytes, "fvc").pixels);
        }
}

TEST(FvcImages, TiffSetsReadAtTheirDocumentedSize) {
    const fs::path dir = fs::path(FCC_SHARED_DATA_DIR);
    if (!fs::exists(dir / "fvc2002-db1b" / "101_1.tif")) GTEST_SKIP() << "no FVC images in " << dir;
    const auto a = readGreyImage(dir / "fvc2002-db1b" / "101_1.tif");
    EXPECT_EQ(a.width, 388);
    EXPECT_EQ(a.height, 374);
    const auto b = readGreyImage(dir / "fvc2000-db2b" / "101_1.tif");
    EXPECT_EQ(b.width, 256);
    EXPECT_EQ(b.height, 364);
    // A real fingerprint is neither blank nor flat.
    int minimum = 255, maximum = 0;
    // A minimum below 80 and a maximum above 180 rule out a blank or flat image.
    for (uint8_t v : a.pixels) minimum = std::min<int>(minimum, v), maximum = std::max<int>(maximum, v);
    EXPECT_LT(minimum, 80);
    EXPECT_GT(maximum, 180);
}

}  // namespace
