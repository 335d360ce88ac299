// Cutting the card window and reading 24-bit BMP card scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "card_images.h"
#include "kestrom.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kWindowBytes = 260 * 294;

// Raster pixel (y, x): three bytes that differ across pixels and channels.
std::array<uint8_t, 3> pixelBytes(int32_t y, int32_t x) {
    // The casts keep the low 8 bits of each value.
    return {static_cast<uint8_t>(x + 3 * y), static_cast<uint8_t>(x / 3 + y), static_cast<uint8_t>(y * 7 + 11)};
}

// Packed the way cutCardWindow expects: row y starts at y * width * 3, with no padding.
std::vector<uint8_t> makeRaster(int32_t width, int32_t height) {
    std::vector<uint8_t> raster(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto b = pixelBytes(y, x);
            std::copy(b.begin(), b.end(), raster.begin() + (static_cast<size_t>(y) * width + x) * 3);
        }
    }
    return raster;
}

// Recomputes the expected grey with the same truncated mean the cutter uses.
uint8_t greyAt(int32_t y, int32_t x) {
    const auto b = pixelBytes(y, x);
    return static_cast<uint8_t>((b[0] + b[1] + b[2]) / 3);
}

struct LayoutCase {
    int32_t layout;
    int32_t column;
    int32_t row;
};

class CardWindowTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CardWindowTest, CutsTheLayoutsWindowFromAnExactlyLargeEnoughRaster) {
    const auto [layout, column, row] = GetParam();
    // Exactly as large as the window needs: one byte more read would be
    // outside the vector.
    const int32_t width = column + 260;
    const int32_t height = row + 294;
    const std::vector<uint8_t> raster = makeRaster(width, height);
    std::vector<uint8_t> target(kWindowBytes, 1);
    kestrom::cutCardWindow(raster.data(), target.data(), width, height, layout);
    // Checks the four corners and the middle, so an off-by-one error in the row or column origin
    // shows up.
    for (const auto &[i, j] : {std::pair{0, 0}, {0, 259}, {293, 0}, {293, 259}, {147, 130}}) {
        EXPECT_EQ(target[static_cast<size_t>(i) * 260 + j], greyAt(row + i, column + j)) << i << "," << j;
    }
}

// One case per layout, repeating kLayoutOrigins, so a changed origin fails here.
INSTANTIATE_TEST_SUITE_P(Layouts, CardWindowTest,
                         ::testing::Values(LayoutCase{1, 700, 710}, LayoutCase{2, 66, 922},
                                           LayoutCase{3, 700, 68}, LayoutCase{4, 66, 280}));

TEST(CardWindow, GreyIsTheTruncatedMeanOfTheThreeBytes) {
    // 960 x 1004 is the smallest raster that fits layout 1's window at column 700, row 710.
    std::vector<uint8_t> raster(960 * 1004 * 3, 0);
    const size_t origin = (static_cast<size_t>(710) * 960 + 700) * 3;
    raster[origin] = 10;
    raster[origin + 1] = 20;
    raster[origin + 2] = 31;
    raster[origin + 3] = 255; // pixel (0, 1): no overflow of the sum
    raster[origin + 4] = 255;
    raster[origin + 5] = 254;
    std::vector<uint8_t> target(kWindowBytes, 1);
    kestrom::cutCardWindow(raster.data(), target.data(), 960, 1004, 1);
    // (10 + 20 + 31) / 3 = 20 and (255 + 255 + 254) / 3 = 254, while pixel (0, 2) is still all
    // zero.
    EXPECT_EQ(target[0], 20);
    EXPECT_EQ(target[1], 254);
    EXPECT_EQ(target[2], 0);
}

TEST(CardWindow, NoWindowGivesAWhiteTarget) {
    const std::vector<uint8_t> raster = makeRaster(960, 1216);
    struct Case {
        int32_t width, height, layout;
    };
    // Layouts 0, 5 and -1 are unknown. Layout 1 needs 960 x 1004 and layout 2 needs 326 x 1216, so
    // 325 is one column short. Zero and negative sizes never fit.
    for (const Case &c : {Case{960, 1216, 0}, Case{960, 1216, 5}, Case{960, 1216, -1},
                         Case{959, 1004, 1},  // one column short
                         Case{960, 1003, 1},  // one row short
                         Case{325, 1216, 2}, Case{0, 0, 3}, Case{-960, -1216, 4}}) {
        std::vector<uint8_t> target(kWindowBytes, 1);
        kestrom::cutCardWindow(raster.data(), target.data(), c.width, c.height, c.layout);
        // Every byte must change from the fill value 1 to white.
        EXPECT_EQ(std::count(target.begin(), target.end(), 255), static_cast<long>(kWindowBytes))
            << c.width << "x" << c.height << " layout " << c.layout;
    }
}

TEST(CardWindow, NullRasterLeavesTargetUnchanged) {
    std::vector<uint8_t> target(kWindowBytes, 1);
    kestrom::cutCardWindow(nullptr, target.data(), 960, 1004, 1);
    EXPECT_EQ(std::count(target.begin(), target.end(), 1), static_cast<long>(kWindowBytes));
    // A null target must make the call return before any write.
    kestrom::cutCardWindow(target.data(), nullptr, 960, 1004, 1); // no crash
}

// --- BMP files ---

void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    // Little-endian, as the reader expects BMP fields to be.
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// A BMP file: headers for width x height at bpp, followed by pixel data
// (written into a buffer of the final size: GCC 12 at -O3 warns falsely,
// -Warray-bounds, about appending them).
std::vector<uint8_t> bmpFile(int32_t width, int32_t height, uint16_t bpp, const std::vector<uint8_t> &pixels) {
    // Header fields by file offset: 2 file size, 10 pixel offset, 14 information header size, 18
    // width, 22 height, 26 planes, 28 bits per pixel. Compression, at 30, stays 0.
    std::vector<uint8_t> b(54 + pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(54 + pixels.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    put16(b, 26, 1);
    put16(b, 28, bpp);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54);
    return b;
}

// The 2 x 2 picture: stored rows of 8 bytes (6 pixel bytes, 2 padding).
const std::vector<uint8_t> kTwoByTwoPixels{
    1, 2, 3, 4, 5, 6, 0xEE, 0xEE,       // stored row 0: bottom row of the picture
    7, 8, 9, 10, 11, 12, 0xEE, 0xEE,    // stored row 1: top row
};

// Each test gets its own directory, named from the run's random seed and the test name, so tests
// and concurrent runs do not share files. TearDown removes it along with its files.
class BmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kestrom_bmp_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the path as a string for the C-string interfaces under test.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path dir_;
};

// The header's size helper reads the size of every file that the reader
// accepts, and refuses each one the reader refuses (see the malformed files).
TEST_F(BmpTest, HeaderHelperGivesTheSizeToAllocate) {
    struct Case {
        const char *name;
        int32_t storedWidth, storedHeight;
        int32_t width, height;
    };
    // With widths 2 and 4 the stored rows are 8 and 12 bytes, so 12 x height bytes cover the pixel
    // data in every case.
    for (const Case &c : {Case{"bottom_up", 2, 2, 2, 2}, Case{"top_down", 2, -2, 2, 2},
                         Case{"one_row", 4, -1, 4, 1}}) {
        const std::vector<uint8_t> pixels(static_cast<size_t>(12 * c.height), 7);
        const std::string file = write(std::string(c.name) + ".bmp",
                                       bmpFile(c.storedWidth, c.storedHeight, 24, pixels));
        int32_t width = -1;
        int32_t height = -1;
        ASSERT_EQ(kestrom_bmp_size(file.c_str(), &width, &height), 0) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        // Sized from the helper's answer, so the helper and the reader must agree on the byte
        // count.
        std::vector<uint8_t> target(static_cast<size_t>(3 * width * height), 0);
        EXPECT_EQ(kestrom::convert24BmpToRaw(file.c_str(), target.data()), kestrom::BmpError::None);
    }
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_EQ(kestrom_bmp_size((dir_ / "absent.bmp").string().c_str(), &width, &height), -1);
    EXPECT_EQ(kestrom_bmp_size(dir_.string().c_str(), &width, &height), -1); // a folder
    EXPECT_EQ(kestrom_bmp_size(nullptr, &width, &height), -1);
    // Failures must leave width and height untouched.
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

TEST_F(BmpTest, TwoByTwoRowsAreFlippedAndChannelsSwapped) {
    const std::string file = write("card.bmp", bmpFile(2, 2, 24, kTwoByTwoPixels));
    // Four bytes beyond the 12 the image needs must stay 0xAA, which shows nothing is written past
    // 3 x width x height.
    std::vector<uint8_t> target(12 + 4, 0xAA);
    EXPECT_EQ(kestrom::convert24BmpToRaw(file.c_str(), target.data()), kestrom::BmpError::None);
    // The stored pixel 7, 8, 9 is blue, green, red, so it becomes 9, 8, 7, and the 0xEE padding
    // bytes are gone.
    const std::vector<uint8_t> expected{9, 8, 7, 12, 11, 10,   // target row 0 = stored row 1
                                        3, 2, 1, 6, 5, 4,      // target row 1 = stored row 0
                                        0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(target, expected);
}

TEST_F(BmpTest, TopDownRowsKeepTheirOrder) {
    // Height -2 marks top-down storage, so stored row 0 stays the first output row.
    const std::string file = write("card.bmp", bmpFile(2, -2, 24, kTwoByTwoPixels));
    std::vector<uint8_t> target(12, 0);
    EXPECT_EQ(kestrom::convert24BmpToRaw(file.c_str(), target.data()), kestrom::BmpError::None);
    EXPECT_EQ(target, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST_F(BmpTest, PixelsAreReadFromTheirOffsetAfterALongerHeader) {
    std::vector<uint8_t> bytes = bmpFile(2, 2, 24, {});
    // A 108-byte information header ends at 14 + 108 = 122 = 54 + 68. The 68 extra bytes are
    // filled with 0x55, and the pixels follow at that offset.
    put32(bytes, 10, 54 + 68);
    put32(bytes, 14, 108);
    bytes.resize(54 + 68, 0x55);
    bytes.insert(bytes.end(), kTwoByTwoPixels.begin(), kTwoByTwoPixels.end());
    const std::string file = write("v4.bmp", bytes);
    std::vector<uint8_t> target(12, 0);
    EXPECT_EQ(kestrom::convert24BmpToRaw(file.c_str(), target.data()), kestrom::BmpError::None);
    // Byte 0 is the red of the top-left pixel (stored as 9), and byte 11 is the blue of the
    // bottom-right pixel (stored as 4).
    EXPECT_EQ(target[0], 9);
    EXPECT_EQ(target[11], 4);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_EQ(kestrom_bmp_size(file.c_str(), &width, &height), 0);
    EXPECT_EQ(width * height, 4);
}

TEST_F(BmpTest, MalformedFilesLeaveTheTargetUnchanged) {
    using kestrom::BmpError;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        BmpError error;
    };
    std::vector<Case> cases;
    const auto good = bmpFile(2, 2, 24, kTwoByTwoPixels);
    cases.push_back({"empty", {}, BmpError::TruncatedHeader});
    // 53 bytes is one short of the 54 header bytes, and short_pixels is one byte short of the 16
    // pixel bytes.
    cases.push_back({"short_header", std::vector<uint8_t>(good.begin(), good.begin() + 53), BmpError::TruncatedHeader});
    cases.push_back({"short_pixels", std::vector<uint8_t>(good.begin(), good.end() - 1), BmpError::TruncatedPixels});
    auto notBm = good;
    notBm[0] = 'X';
    cases.push_back({"not_bm", notBm, BmpError::NotBmp});
    // Eight-bit and 32-bit files are refused on bits per pixel before any size is looked at.
    cases.push_back({"eight_bit", bmpFile(2, 2, 8, std::vector<uint8_t>(8 + 1024, 0)), BmpError::NotTrueColour});
    cases.push_back({"thirty_two_bit", bmpFile(2, 2, 32, std::vector<uint8_t>(16, 0)), BmpError::NotTrueColour});
    auto compressed = good;
    // Offset 30 is the compression field.
    put32(compressed, 30, 1);
    cases.push_back({"compressed", compressed, BmpError::Compressed});
    cases.push_back({"zero_width", bmpFile(0, 2, 24, kTwoByTwoPixels), BmpError::BadSize});
    cases.push_back({"negative_width", bmpFile(-2, 2, 24, kTwoByTwoPixels), BmpError::BadSize});
    cases.push_back({"zero_height", bmpFile(2, 0, 24, kTwoByTwoPixels), BmpError::BadSize});
    // 0x7FFFFFFF is above the 32768 limit. INT32_MIN as a height negates in 64 bits to 2^31, which
    // is also above it.
    cases.push_back({"absurd_width", bmpFile(0x7FFFFFFF, 2, 24, kTwoByTwoPixels), BmpError::BadSize});
    cases.push_back({"most_negative_height", bmpFile(2, static_cast<int32_t>(0x80000000u), 24, kTwoByTwoPixels),
                     BmpError::BadSize});
    // 30000 is within the limit, but rows of 90000 bytes times 30000 rows claim 2.7e9 bytes, which
    // the length check refuses before anything is allocated.
    cases.push_back({"large_claim_small_file", bmpFile(30000, 30000, 24, kTwoByTwoPixels), BmpError::TruncatedPixels});
    auto insideHeader = good;
    // 20 is before the end of the 54 header bytes.
    put32(insideHeader, 10, 20);
    cases.push_back({"pixels_inside_header", insideHeader, BmpError::BadPixelOffset});
    auto pastEnd = good;
    // The reader adds this offset and the 16 pixel bytes in 64 bits, so the sum lies past the end
    // of the file instead of wrapping round.
    put32(pastEnd, 10, 0xFFFFFFF0u);
    cases.push_back({"pixels_past_end", pastEnd, BmpError::TruncatedPixels});

    for (const Case &c : cases) {
        const std::string file = write(std::string(c.name) + ".bmp", c.bytes);
        // Any write would change the 0xAA fill, whatever error the case expects.
        std::vector<uint8_t> target(64, 0xAA);
        EXPECT_EQ(kestrom::convert24BmpToRaw(file.c_str(), target.data()), c.error) << c.name;
        EXPECT_EQ(std::count(target.begin(), target.end(), 0xAA), 64) << c.name;
        int32_t width = -1;
        int32_t height = -1;
        // The size helper must refuse each file the reader refuses, leaving width and height at
        // -1.
        EXPECT_EQ(kestrom_bmp_size(file.c_str(), &width, &height), -1) << c.name;
        EXPECT_EQ(width, -1) << c.name;
        EXPECT_EQ(height, -1) << c.name;
    }
}

TEST_F(BmpTest, MissingFileOrNullArgumentsLeaveTheTargetUnchanged) {
    std::vector<uint8_t> target(16, 0xAA);
    EXPECT_EQ(kestrom::convert24BmpToRaw((dir_ / "absent.bmp").string().c_str(), target.data()),
              kestrom::BmpError::CannotOpen);
    // A folder only has to produce some error; the test does not require a particular one.
    EXPECT_NE(kestrom::convert24BmpToRaw(dir_.string().c_str(), target.data()), kestrom::BmpError::None); // a folder
    const std::string file = write("card.bmp", bmpFile(2, 2, 24, kTwoByTwoPixels));
    // Null arguments are refused with CannotOpen even when a valid file exists.
    EXPECT_EQ(kestrom::convert24BmpToRaw(nullptr, target.data()), kestrom::BmpError::CannotOpen);
    EXPECT_EQ(kestrom::convert24BmpToRaw(file.c_str(), nullptr), kestrom::BmpError::CannotOpen);
    EXPECT_EQ(std::count(target.begin(), target.end(), 0xAA), 16);
}

} // namespace
