// Image files: every format reads into the same grey raster; bad files get
// a clear error and no read beyond the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include "imageio/image.h"

namespace fs = std::filesystem;
using namespace fcc::imageio;

namespace {

class ImageIoTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    RgbImage colour{5, 3, {}};
    for (uint8_t v : image.pixels) colour.pixels.insert(colour.pixels.end(), {v, v, v});
    writeBmp24(path("c.bmp"), colour);
    writeBytes("a.raw", image.pixels);
    for (const char* name : {"a.pgm", "a.png", "a.bmp", "c.bmp"}) {
        SCOPED_TRACE(name);
        expectSame(readGreyImage(path(name)), image);
    }
    expectSame(readGreyImage(path("a.raw"), RasterSize{5, 3}), image);
}

TEST_F(ImageIoTest, PgmHeaderIsExact) {
    const auto bytes = encodePgm(5, 3, sample().pixels);
    const std::string header(bytes.begin(), bytes.begin() + 11);
    EXPECT_EQ(header, "P5\n5 3\n255\n");
    EXPECT_EQ(bytes.size(), 11u + 15u);
}

TEST_F(ImageIoTest, ColourBecomesGreyByTheBridgeRule) {
    // (10 + 20 + 31) / 3 = 20, truncated.
    EXPECT_EQ(greyOf(10, 20, 31), 20);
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
    std::memcpy(bytes.data() + 22, &negative, 4);
    std::swap_ranges(bytes.begin() + 54, bytes.begin() + 58, bytes.begin() + 58);
    writeBytes("t.bmp", bytes);
    EXPECT_EQ(readGreyImage(path("t.bmp")).pixels, (std::vector<uint8_t>{9, 200}));

    const std::string plain = "P2\n# comment\n2 1\n# another\n15\n0 15\n";
    writeBytes("p.pgm", {plain.begin(), plain.end()});
    EXPECT_EQ(readGreyImage(path("p.pgm")).pixels, (std::vector<uint8_t>{0, 255}));
}

TEST_F(ImageIoTest, BadFilesGiveClearErrors) {
    const GreyImage image = sample();
    writeBmp8(path("good.bmp"), image);
    auto bmp = readFileBytes(path("good.bmp"));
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
    png.resize(png.size() / 2);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(c.name, c.bytes);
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
    EXPECT_THROW((void)readGreyImage(dir_), ImageError);
    // Raw bytes must match the given size exactly.
    writeBytes("a.raw", image.pixels);
    EXPECT_THROW((void)readGreyImage(path("a.raw"), RasterSize{4, 3}), ImageError);
}

TEST_F(ImageIoTest, SizeParsing) {
    EXPECT_EQ(parseSize("248x292"), (RasterSize{248, 292}));
    for (const char* bad : {"", "x", "248", "248x", "x292", "0x5", "-3x4", "12x34x5", "12 x 34", "99999x2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseSize(bad), ImageError);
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
    for (uint8_t v : a.pixels) minimum = std::min<int>(minimum, v), maximum = std::max<int>(maximum, v);
    EXPECT_LT(minimum, 80);
    EXPECT_GT(maximum, 180);
}

}  // namespace
