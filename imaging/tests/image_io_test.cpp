// Image files: every format reads into the same grey raster; bad files get
// a clear error and no read beyond the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include <png.h>
#include <tiffio.h>

#include "image_files.h"
#include "imaging/decoders.h"
#include "imaging/image.h"

namespace fs = std::filesystem;
using namespace fcc::imageio;
namespace imagefiles = fcc::imagefiles;

namespace {

// Fixture that gives each test its own scratch directory, made in SetUp and deleted with
// everything in it in TearDown, so files written under the same name by different tests never
// meet.
class ImageIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep the directory apart from other runs of
        // this program and from the other tests in this run.
        dir_ = fs::temp_directory_path() /
               ("fcc_imageio_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }
    // Writes the bytes as they are under the scratch directory; the tests use it to plant damaged
    // or hand-made files.
    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeFileBytes(path(name), bytes);
    }

    // 5 x 3 picture with distinct values, an odd width so BMP rows carry padding.
    static GreyImage sample() {
        // Pixels are filled from 0 in steps of 17, so the last of the 15 is 14 * 17 = 238; every
        // value fits a byte and no two are equal, which exposes any swapped or shifted pixel.
        GreyImage image{5, 3, {}};
        for (int i = 0; i < 15; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 17));
        return image;
    }

    fs::path dir_;
};

// EXPECT rather than ASSERT, so a wrong size and wrong pixels are all reported in one run.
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
    // The grey sample is repeated into equal red, green and blue, so the grey rule gives each
    // value back unchanged and the 24-bit BMP must read as the grey image.
    RgbImage colour{5, 3, {}};
    for (uint8_t v : image.pixels) colour.pixels.insert(colour.pixels.end(), {v, v, v});
    writeBmp24(path("c.bmp"), colour);
    writeBytes("a.raw", image.pixels);
    for (const char* name : {"a.pgm", "a.png", "a.bmp", "c.bmp"}) {
        SCOPED_TRACE(name);
        expectSame(readGreyImage(path(name)), image);
    }
    // A raw file has no header, so its size must be passed in; the other formats carry their size.
    expectSame(readGreyImage(path("a.raw"), RasterSize{5, 3}), image);
}

// The stored form spans many deflate blocks and IDAT chunks at the size of a
// card window; both forms must give the raster back exactly.
TEST_F(ImageIoTest, BothPngEncodingsReadBackTheSamePixels) {
    // 260 x 294 pixels: the left 130 columns are noise from a linear congruential step, taking its
    // top byte, and the right half holds the row number, so one part compresses badly and the
    // other well.
    GreyImage image{260, 294, {}};
    uint32_t state = 12345;
    for (int i = 0; i < 260 * 294; ++i) {
        state = state * 1664525u + 1013904223u;
        image.pixels.push_back(static_cast<uint8_t>((i % 260 < 130) ? (state >> 24) : (i / 260)));
    }
    const auto compact = detail::encodePng(image, "compact.png");
    const auto stored = detail::encodePng(image, "stored.png", detail::PngEncoding::stored);
    // The stored form holds every pixel plus a filter byte for each row and block headers, so it
    // must be larger than the raster, and deflate must beat it.
    EXPECT_GT(stored.size(), image.pixels.size());
    EXPECT_LT(compact.size(), stored.size());
    for (const auto* bytes : {&compact, &stored}) {
        const detail::Decoded read = detail::decodePng(*bytes, "back.png");
        EXPECT_EQ(read.width, 260);
        EXPECT_EQ(read.height, 294);
        EXPECT_EQ(read.channels, 1);
        EXPECT_EQ(read.pixels, image.pixels);
    }
    // Three pixels given for a 4 x 4 raster must be refused by both encodings rather than read
    // past the vector.
    for (const auto encoding : {detail::PngEncoding::compact, detail::PngEncoding::stored})
        EXPECT_THROW(detail::encodePng(GreyImage{4, 4, {1, 2, 3}}, "bad.png", encoding), ImageError);
}

TEST_F(ImageIoTest, PgmHeaderIsExact) {
    const auto bytes = encodePgm(5, 3, sample().pixels);
    // "P5\n5 3\n255\n" is exactly 11 bytes, so the 15 raw pixels must follow directly with nothing
    // between them.
    const std::string header(bytes.begin(), bytes.begin() + 11);
    EXPECT_EQ(header, "P5\n5 3\n255\n");
    EXPECT_EQ(bytes.size(), 11u + 15u);
}

TEST_F(ImageIoTest, ColourBecomesGreyByTheBridgeRule) {
    // (10 + 20 + 31) / 3 = 20, truncated.
    EXPECT_EQ(greyOf(10, 20, 31), 20);
    // The second pixel is 255, 255, 254: (255 + 255 + 254) / 3 = 254.67, truncated to 254, which
    // shows that no rounding up takes place.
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
    // Bytes 22 to 25 of a BMP hold the signed height; -2 marks the rows as stored top first.
    std::memcpy(bytes.data() + 22, &negative, 4);
    // Each one-pixel 24-bit row is 3 bytes padded to 4, starting at byte 54. Swapping 54..57 with
    // 58..61 puts the top row first, so the flipped file must still read 9 then 200.
    std::swap_ranges(bytes.begin() + 54, bytes.begin() + 58, bytes.begin() + 58);
    writeBytes("t.bmp", bytes);
    EXPECT_EQ(readGreyImage(path("t.bmp")).pixels, (std::vector<uint8_t>{9, 200}));

    // Comment lines may fall between header fields, and the maximum of 15 means a sample of 15
    // must scale to 255.
    const std::string plain = "P2\n# comment\n2 1\n# another\n15\n0 15\n";
    writeBytes("p.pgm", {plain.begin(), plain.end()});
    EXPECT_EQ(readGreyImage(path("p.pgm")).pixels, (std::vector<uint8_t>{0, 255}));
}

TEST_F(ImageIoTest, BadFilesGiveClearErrors) {
    const GreyImage image = sample();
    writeBmp8(path("good.bmp"), image);
    auto bmp = readFileBytes(path("good.bmp"));
    auto cut = bmp;
    // Dropping the last 4 bytes takes away part of the final row of pixel data.
    cut.resize(cut.size() - 4);
    auto compressed = bmp;
    // Byte 30 is the compression field; any non-zero value has to be refused.
    compressed[30] = 1;
    auto fourBit = bmp;
    // Byte 28 is the bits per pixel, here changed from 8 to 4.
    fourBit[28] = 4;
    auto huge = bmp;
    // Byte 21 is the high byte of the little-endian width at offset 18, so the width becomes
    // larger than 2 billion.
    huge[21] = 0x7f;  // width far beyond any limit
    auto badIndex = bmp;
    // Byte 46 is the count of colours used; the sample's pixels run up to 238 and so point past
    // the two entries.
    badIndex[46] = 2;  // two palette entries only; pixels refer to more
    writePng(path("good.png"), image);
    auto png = readFileBytes(path("good.png"));
    // Half a PNG ends inside its data, and the error must say PNG.
    png.resize(png.size() / 2);
    // The header claims 15 pixels but only 3 bytes follow.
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
            // Every message must name the file and contain the phrase for its case, so a user
            // learns both which file failed and why.
            EXPECT_NE(what.find(c.name), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
    // A missing file and a directory have no case message, but both must still give an ImageError
    // rather than an empty image.
    EXPECT_THROW((void)readGreyImage(path("missing.pgm")), ImageError);
    EXPECT_THROW((void)readGreyImage(dir_), ImageError);
    // Raw bytes must match the given size exactly.
    writeBytes("a.raw", image.pixels);
    // The file holds 15 bytes but 4 x 3 asks for 12; a shorter size must be refused, not read by
    // taking the first bytes.
    EXPECT_THROW((void)readGreyImage(path("a.raw"), RasterSize{4, 3}), ImageError);
}

TEST_F(ImageIoTest, SizeParsing) {
    EXPECT_EQ(parseSize("248x292"), (RasterSize{248, 292}));
    // Each string is refused: empty or missing sides, a zero or negative side, a third dimension,
    // spaces, and a side of 99999.
    for (const char* bad : {"", "x", "248", "248x", "x292", "0x5", "-3x4", "12x34x5", "12 x 34", "99999x2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseSize(bad), ImageError);
    }
}

// Writes a grey 8-bit TIFF through libtiff: mode "w" little-, "wb" big-endian.
std::vector<uint8_t> tiffBytes(const fs::path& path, const GreyImage& image, const char* mode, uint16_t compression,
                               uint16_t photometric, uint32_t rowsPerStrip) {
    // Goes through a real file because TIFFOpen writes to a path; the bytes are read back only
    // after TIFFClose has finished the file.
    TIFF* tif = TIFFOpen(path.c_str(), mode);
    if (!tif) throw ImageError("cannot write " + path.string());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The number of rows per strip fixes how many strips hold the raster, for example 7 rows in
    // 3-row strips give strips of 3, 3 and 1.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (int32_t y = 0; y < image.height; ++y) {
        // Copies out row y, pixels y * width up to (y + 1) * width, because the scanline call
        // takes a pointer to one row.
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
    // i * 37 + 11 wraps mod 256, giving varied values across all 91 pixels.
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
        // The cases marked plain are uncompressed, and these are the only ones the plain reader
        // must take; the rest must give no value.
        const auto plain = detail::decodePlainTiff(bytes, c.name);
        EXPECT_EQ(plain.has_value(), c.plain);
        const GreyImage read = decodeGreyImage(bytes, c.name);
        const detail::Decoded libtiff = detail::decodeTiff(bytes, c.name);
        // libtiff's own reading is the reference in every case, so the public reader must agree
        // with it whichever path it took.
        EXPECT_EQ(read.pixels, libtiff.pixels);
        // Only black-is-zero files are compared with the source pixels; for white-is-zero files
        // libtiff's result alone is the reference.
        if (c.photometric == PHOTOMETRIC_MINISBLACK) {
            EXPECT_EQ(read.pixels, image.pixels);
        }
        // Cut short, a plain file is left to libtiff, which refuses it.
        auto cut = bytes;
        // Two thirds of the file cuts into the pixel data, and the plain reader must decline such
        // a file, not read past its end.
        cut.resize(cut.size() * 2 / 3);
        EXPECT_FALSE(detail::decodePlainTiff(cut, c.name).has_value());
    }
}

TEST(FvcImages, PlainReaderGivesLibtiffPixels) {
    const fs::path dir = fs::path(FCC_SHARED_DATA_DIR);
    // The FVC image sets are optional data; the test is skipped when the first file is absent.
    if (!fs::exists(dir / "fvc2002-db1b" / "101_1.tif")) GTEST_SKIP() << "no FVC images in " << dir;
    for (const char* set : {"fvc2002-db1b", "fvc2000-db2b"})
        for (const auto& entry : fs::directory_iterator(dir / set)) {
            if (entry.path().extension() != ".tif") continue;
            SCOPED_TRACE(entry.path().string());
            const auto bytes = readFileBytes(entry.path());
            const auto plain = detail::decodePlainTiff(bytes, "fvc");
            // Every .tif in both sets is expected to be plain, so the common case never needs
            // libtiff.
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
    // One pass keeps the darkest and lightest values; a blank or constant image would fail one of
    // the bounds below.
    for (uint8_t v : a.pixels) minimum = std::min<int>(minimum, v), maximum = std::max<int>(maximum, v);
    EXPECT_LT(minimum, 80);
    EXPECT_GT(maximum, 180);
}

}  // namespace

namespace png_reference {

// The pixels of libpng's simplified reading, as the reader once decoded a
// PNG whole: 8-bit files laid on white by libpng, 16-bit ones read linear
// with premultiplied alpha, laid on white and rounded here.
detail::Decoded decode(const std::vector<uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The header read fills in width, height and format; any failure is thrown with libpng's
    // message.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) throw ImageError(image.message);
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const int32_t channels = colour ? 3 : 1;
    detail::Decoded out{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), channels, {}};
    // 8-bit files: libpng itself composes any transparency on the white background passed in.
    if ((image.format & PNG_FORMAT_FLAG_LINEAR) == 0) {
        image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        out.pixels.resize(PNG_IMAGE_SIZE(image));
        png_color white{255, 255, 255};
        if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) throw ImageError(image.message);
        return out;
    }
    // 16-bit files are asked for in linear form with alpha, so compositing and rounding are done
    // below.
    image.format = colour ? PNG_FORMAT_LINEAR_RGB_ALPHA : PNG_FORMAT_LINEAR_Y_ALPHA;
    std::vector<uint16_t> wide(PNG_IMAGE_SIZE(image) / sizeof(uint16_t));
    if (!png_image_finish_read(&image, nullptr, wide.data(), 0, nullptr)) throw ImageError(image.message);
    const std::size_t count = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    // Each pixel in the wide buffer is its channels followed by alpha, so the step is channels +
    // 1: 2 for grey, 4 for colour.
    const std::size_t step = static_cast<std::size_t>(channels) + 1;
    out.pixels.resize(count * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t alpha = wide[i * step + static_cast<std::size_t>(channels)];
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
            // With premultiplied samples, adding 65535 - alpha lays the pixel on white, for
            // example alpha 0 gives 65535; the min caps it at full scale.
            const uint32_t value = std::min<uint32_t>(65535, wide[i * step + c] + (65535 - alpha));
            // Scales 0..65535 to 0..255 with rounding, for example 32768 gives (32768 * 255 +
            // 32767) / 65535 = 128.
            out.pixels[i * static_cast<std::size_t>(channels) + c] = static_cast<uint8_t>((value * 255 + 32767) / 65535);
        }
    }
    return out;
}

}  // namespace png_reference

// PNG files are read row by row (interlaced ones pass by pass) with exactly
// the pixels of libpng's simplified reading of the whole image: every bit
// depth and colour type, transparency, gamma, significant bits, interlacing
// and sizes whose interlace passes are empty.
TEST(PngRows, EveryLayoutGivesTheSimplifiedReadersPixels) {
    using imagefiles::Bytes;
    // Two-byte big-endian value, the form tRNS uses for grey and colour samples.
    const auto big16 = [](uint32_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
    const auto gamma = [](uint32_t g) {
        Bytes b;
        imagefiles::appendBig32(b, g);
        return b;
    };
    const struct {
        uint8_t depth;
        uint8_t type;
        uint32_t palette;
    } layouts[] = {
        {1, 0, 0}, {2, 0, 0}, {4, 0, 0}, {8, 0, 0}, {16, 0, 0}, {8, 2, 0}, {16, 2, 0}, {8, 4, 0},
        {16, 4, 0}, {8, 6, 0}, {16, 6, 0}, {1, 3, 2}, {2, 3, 3}, {4, 3, 11}, {8, 3, 200},
    };
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {{13, 11}, {1, 1}, {3, 2}, {9, 1}};
    int compared = 0;
    for (const auto& l : layouts)
        for (const auto& size : sizes)
            for (const bool interlaced : {false, true})
                for (int extra = 0; extra < 6; ++extra) {
                    std::vector<std::pair<std::string, Bytes>> chunks;
                    const uint32_t channels = imagefiles::pngChannels(l.type);
                    // Largest sample for the depth, for example 1 at depth 1 and 65535 at depth
                    // 16.
                    const uint32_t maxSample = (1u << l.depth) - 1;
                    if (l.type == 3) {
                        Bytes plte;
                        for (uint32_t i = 0; i < l.palette; ++i)
                            plte.insert(plte.end(), {static_cast<uint8_t>(i * 71), static_cast<uint8_t>(i * 13 + 5),
                                                     static_cast<uint8_t>(255 - i)});
                        chunks.emplace_back("PLTE", plte);
                    }
                    // extra picks the ancillary chunks: 0 none, 1 and 2 two gammas, 3 sRGB, 4
                    // gamma with significant bits, and 5 transparency with gamma.
                    if (extra == 1) chunks.emplace_back("gAMA", gamma(45455));
                    if (extra == 2) chunks.emplace_back("gAMA", gamma(100000));
                    if (extra == 3) chunks.emplace_back("sRGB", Bytes{0});
                    if (extra == 4) {
                        chunks.emplace_back("gAMA", gamma(22727));
                        // Significant bits are three below the depth but at least 1, so depth 8
                        // gives 5 and depth 1 gives 1; palettes declare 8.
                        const uint8_t bits = static_cast<uint8_t>(l.type == 3 ? 8 : std::max<int>(1, l.depth - 3));
                        // sBIT has one byte per channel, or three for a palette, whose entries are
                        // colours.
                        chunks.emplace_back("sBIT", Bytes(l.type == 3 ? 3 : channels, bits));
                    }
                    if (extra == 5) {
                        // Transparency: of one grey or colour value, or of palette entries.
                        if (l.type == 0) chunks.emplace_back("tRNS", big16(1 & maxSample));
                        if (l.type == 2) {
                            // The colour made transparent is the pattern's sample at pixel 0, 0,
                            // so at least one pixel carries it.
                            Bytes t = big16(imagefiles::patternSample(0, 0, 0, l.depth, 0));
                            for (uint32_t c = 1; c < 3; ++c) {
                                const Bytes s = big16(imagefiles::patternSample(0, 0, c, l.depth, 0));
                                t.insert(t.end(), s.begin(), s.end());
                            }
                            chunks.emplace_back("tRNS", t);
                        }
                        if (l.type == 3) {
                            Bytes t;
                            // One alpha byte for each palette entry, i * 97 wrapping mod 256.
                            for (uint32_t i = 0; i < l.palette; ++i) t.push_back(static_cast<uint8_t>(i * 97));
                            chunks.emplace_back("tRNS", t);
                        }
                        chunks.emplace_back("gAMA", gamma(45455));
                    }
                    const Bytes file = imagefiles::pngFile({size.width, size.height, l.depth, l.type, interlaced}, chunks,
                                                           l.palette);
                    SCOPED_TRACE("depth " + std::to_string(l.depth) + " type " + std::to_string(l.type) + " " +
                                 std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 (interlaced ? " interlaced" : "") + " extra " + std::to_string(extra));
                    // The simplified reading of the whole image is the reference that the
                    // row-by-row reader must match exactly.
                    const detail::Decoded expected = png_reference::decode(file);
                    const detail::Decoded read = detail::decodePng(file, "layout.png");
                    ASSERT_EQ(read.channels, expected.channels);
                    ASSERT_EQ(read.width, expected.width);
                    ASSERT_EQ(read.height, expected.height);
                    ASSERT_EQ(read.pixels, expected.pixels);
                    ++compared;
                }
    // 15 layouts x 4 sizes x 2 interlace choices x 6 extras = 720; any loop cut short would leave
    // the count lower.
    EXPECT_EQ(compared, static_cast<int>(std::size(layouts) * std::size(sizes)) * 2 * 6);
}

// TIFF files through libtiff are read a strip or a row of tiles at a time
// with exactly the pixels of libtiff's reading of the whole image: strips,
// tiles, one strip, JPEG with subsampled colour and a file stored bottom-up.
TEST(TiffBands, EveryLayoutGivesThePixelsOfTheWholeImage) {
    const fs::path file = fs::temp_directory_path() / ("fcc_tiff_bands_" + std::to_string(::getpid()) + ".tif");
    // 37 x 29 is not a multiple of the 16 x 16 tile, so the last column of tiles is 5 pixels wide
    // and the last row 13 pixels high.
    const uint32_t width = 37, height = 29;
    const struct {
        const char* name;
        uint16_t samples;
        uint16_t compression;
        uint32_t rowsPerStrip;  // 0: tiles of 16 x 16
        uint16_t orientation;
        uint16_t photometric;
    } cases[] = {
        {"RGB in strips of 5 rows", 3, COMPRESSION_LZW, 5, ORIENTATION_TOPLEFT, PHOTOMETRIC_RGB},
        {"grey in one strip", 1, COMPRESSION_ADOBE_DEFLATE, 29, ORIENTATION_TOPLEFT, PHOTOMETRIC_MINISBLACK},
        {"RGB in tiles", 3, COMPRESSION_LZW, 0, ORIENTATION_TOPLEFT, PHOTOMETRIC_RGB},
        {"grey in tiles", 1, COMPRESSION_ADOBE_DEFLATE, 0, ORIENTATION_TOPLEFT, PHOTOMETRIC_MINISWHITE},
        {"bottom-up RGB in strips", 3, COMPRESSION_LZW, 4, ORIENTATION_BOTLEFT, PHOTOMETRIC_RGB},
        {"JPEG with subsampled colour", 3, COMPRESSION_JPEG, 16, ORIENTATION_TOPLEFT, PHOTOMETRIC_YCBCR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIFF* out = TIFFOpen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(out, TIFFTAG_ORIENTATION, c.orientation);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, c.photometric);
        // With this mode libtiff takes RGB scanlines and turns them into subsampled YCbCr itself.
        if (c.compression == COMPRESSION_JPEG) TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * c.samples);
        // A multiplicative hash of the index, shifted, gives samples without long runs.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * c.samples;
        if (c.rowsPerStrip != 0) {
            TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
            // TIFFWriteScanline returns 1 on success.
            for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFWriteScanline(out, pixels.data() + y * rowBytes, y, 0), 1);
        } else {
            TIFFSetField(out, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(out, TIFFTAG_TILELENGTH, 16);
            std::vector<uint8_t> tile(16 * 16 * c.samples);
            for (uint32_t ty = 0; ty < height; ty += 16)
                for (uint32_t tx = 0; tx < width; tx += 16) {
                    // The tile is cleared first, so the parts beyond the image edge hold zeros and
                    // not the previous tile's pixels.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = ty; y < std::min(height, ty + 16); ++y)
                        for (uint32_t x = tx; x < std::min(width, tx + 16); ++x)
                            for (uint16_t s = 0; s < c.samples; ++s)
                                tile[((y - ty) * 16 + (x - tx)) * c.samples + s] = pixels[y * rowBytes + x * c.samples + s];
                    ASSERT_GE(TIFFWriteTile(out, tile.data(), tx, ty, 0, 0), 0);
                }
        }
        TIFFClose(out);
        const std::vector<uint8_t> bytes = readFileBytes(file);

        TIFF* in = TIFFOpen(file.c_str(), "r");
        ASSERT_NE(in, nullptr);
        std::vector<uint32_t> whole(static_cast<std::size_t>(width) * height);
        // libtiff's whole-image RGBA reading, turned to top-left order, is the reference,
        // including for the bottom-up file.
        ASSERT_EQ(TIFFReadRGBAImageOriented(in, width, height, whole.data(), ORIENTATION_TOPLEFT, 0), 1);
        TIFFClose(in);
        const detail::Decoded read = detail::decodeTiff(bytes, c.name);
        ASSERT_EQ(read.channels, c.samples);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // Opaque files: libtiff's red, green and blue as they are.
            if (c.samples == 1) {
                // A grey pixel comes back from the RGBA reading with equal channels, so green
                // alone is compared.
                ASSERT_EQ(read.pixels[i], TIFFGetG(whole[i])) << i;
            } else {
                ASSERT_EQ(read.pixels[3 * i], TIFFGetR(whole[i])) << i;
                ASSERT_EQ(read.pixels[3 * i + 1], TIFFGetG(whole[i])) << i;
                ASSERT_EQ(read.pixels[3 * i + 2], TIFFGetB(whole[i])) << i;
            }
        }
    }
    std::error_code ec;
    // The error_code form of remove does not throw if the file is already gone.
    fs::remove(file, ec);
}
