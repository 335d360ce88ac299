// The scan image files byte for byte, and replacing them without losing the
// previous ones.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dialogs/bitmap.h"
#include "file_replacement.h"
#include "scan_files.h"

namespace {

namespace fs = std::filesystem;

// Little-endian read; the top byte is widened first so shifting it by 24 stays unsigned.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixel value of image (x, y): distinct per row and column.
std::vector<uint8_t> patternImage(int32_t width, int32_t height) {
  // Each value is x * 7 + y * 3 modulo 256, so a reversed, shifted or swapped row would show.
  std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) image[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(x * 7 + y * 3);
  }
  return image;
}

class TempFolder : public ::testing::Test {
 protected:
  // Removing the folder first drops leftovers from an earlier run with the same process id.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quillon_files_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path folder_;
};

TEST(EncodeBmp8, ScanBitmapHeadersPaletteAndRowOrder) {
  const std::vector<uint8_t> image = patternImage(kScanWidth, kScanHeight);
  const std::vector<uint8_t> bmp = EncodeBmp8(image, kScanWidth, kScanHeight);
  // 72416 pixels + 1078 header = 73494 bytes; the header's file-size field at offset 2 must match.
  ASSERT_EQ(bmp.size(), 72416u + 1078u);
  EXPECT_EQ(bmp[0], 0x42);
  EXPECT_EQ(bmp[1], 0x4D);
  // A positive height of 292 means rows are stored bottom-up. The zeros are compression,
  // resolutions and colour counts.
  const std::vector<std::pair<size_t, uint32_t>> fields = {
      {2, 73494}, {6, 0}, {10, 1078}, {14, 40}, {18, 248}, {22, 292}, {30, 0},
      {34, 72416}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (const auto& [offset, value] : fields) EXPECT_EQ(u32At(bmp, offset), value) << "offset " << offset;
  EXPECT_EQ(bmp[26] | (bmp[27] << 8), 1);
  EXPECT_EQ(bmp[28] | (bmp[29] << 8), 8);
  for (size_t i = 0; i < 256; ++i) {
    const size_t at = 54 + 4 * i;
    ASSERT_EQ(bmp[at], i);
    ASSERT_EQ(bmp[at + 1], i);
    ASSERT_EQ(bmp[at + 2], i);
    ASSERT_EQ(bmp[at + 3], 0);
  }
  // Palette entry 200 starts at 54 + 200 * 4: grey 200 with a zero fourth byte.
  EXPECT_EQ((std::vector<uint8_t>{bmp.begin() + 54 + 800, bmp.begin() + 54 + 804}),
            (std::vector<uint8_t>{200, 200, 200, 0}));
  // File row j holds image row 291 - j.
  for (size_t j = 0; j < 292; ++j) {
    const auto fileRow = bmp.begin() + static_cast<std::ptrdiff_t>(1078 + j * 248);
    const auto imageRow = image.begin() + static_cast<std::ptrdiff_t>((291 - j) * 248);
    ASSERT_TRUE(std::equal(fileRow, fileRow + 248, imageRow)) << "file row " << j;
  }
}

// Widths that are not a multiple of 4 get zero-padded rows, and the result
// reads back as the same image.
TEST(EncodeBmp8, PadsRowsForAnyWidth) {
  for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {5, 3}, {6, 2}, {7, 9}, {8, 4}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::vector<uint8_t> image = patternImage(width, height);
    const std::vector<uint8_t> bmp = EncodeBmp8(image, width, height);
    // Widths 1, 5, 6, 7 and 8 give strides 4, 8, 8, 8 and 8.
    const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), 1078 + stride * static_cast<size_t>(height));
    EXPECT_EQ(u32At(bmp, 2), bmp.size());
    EXPECT_EQ(u32At(bmp, 34), stride * static_cast<size_t>(height));
    for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
      for (size_t pad = static_cast<size_t>(width); pad < stride; ++pad) ASSERT_EQ(bmp[1078 + row * stride + pad], 0);
    }
    // Decoding back shows the rows come out upright, each pixel opaque with its grey in every
    // channel.
    const std::unique_ptr<CBitmap> decoded = DecodeBmp(bmp);
    ASSERT_TRUE(decoded);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t grey = image[static_cast<size_t>(y * width + x)];
        ASSERT_EQ(decoded->Pixel(x, y), 0xFF000000u | grey << 16 | grey << 8 | grey);
      }
    }
  }
}

TEST(EncodeBmp8, RejectsBadSizes) {
  const std::vector<uint8_t> image(100, 0);
  EXPECT_TRUE(EncodeBmp8(image, 0, 5).empty());
  EXPECT_TRUE(EncodeBmp8(image, 5, -1).empty());
  // 11 x 10 needs 110 bytes, but only 100 are given.
  EXPECT_TRUE(EncodeBmp8(image, 11, 10).empty());  // needs 110 pixels
  // Rejected for its width before the pixel count is checked.
  EXPECT_TRUE(EncodeBmp8(image, kBmpMaxSide + 1, 1).empty());
  // Width 10 pads to a stride of 12: 12 x 10 = 120 pixel bytes.
  EXPECT_EQ(EncodeBmp8(image, 10, 10).size(), 1078u + 120u);
}

using ScanFiles = TempFolder;

TEST_F(ScanFiles, SecondWriteReplacesBothFilesCompletely) {
  const fs::path bmpPath = folder_ / "finger.bmp";
  const fs::path rawPath = folder_ / "finger.raw";
  // Each round uses a new FileReplacement; the second must overwrite both files in full.
  for (uint8_t fill : {uint8_t{10}, uint8_t{20}}) {
    const std::vector<uint8_t> image(kScanBytes, fill);
    FileReplacement files;
    ASSERT_TRUE(MakeBmp8(image.data(), kScanWidth, kScanHeight, bmpPath.c_str(), files));
    ASSERT_TRUE(SaveRaw(image, rawPath.c_str(), files));
    ASSERT_TRUE(files.Commit());
    EXPECT_EQ(readFile(rawPath), image);
    const std::vector<uint8_t> bmp = readFile(bmpPath);
    ASSERT_EQ(bmp.size(), 73494u);
    // Without padding, the last byte is a pixel, so it equals fill.
    EXPECT_EQ(bmp.back(), fill);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"finger.bmp", "finger.raw"}));  // no temporary left behind
}

TEST_F(ScanFiles, FailedWriteKeepsPreviousFiles) {
  const fs::path bmpPath = folder_ / "finger.bmp";
  const fs::path rawPath = folder_ / "finger.raw";
  // The first files come from the standalone MakeBmp8 and a one-file replacement for the raw data.
  const std::vector<uint8_t> first(kScanBytes, 10);
  ASSERT_TRUE(MakeBmp8(first.data(), kScanWidth, kScanHeight, bmpPath.c_str()));
  {
    FileReplacement files;
    ASSERT_TRUE(SaveRaw(first, rawPath.c_str(), files));
    ASSERT_TRUE(files.Commit());
  }
  const std::vector<uint8_t> oldBmp = readFile(bmpPath);

  // The raw file is small enough to be written, the bitmap is not: neither
  // file may change.
  const std::vector<uint8_t> second(kScanBytes, 20);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // 72426 bytes lets the 72416-byte raw file through but not the 73494-byte bitmap.
  limited.rlim_cur = kScanBytes + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool committed = true;
  {
    FileReplacement files;
    EXPECT_FALSE(MakeBmp8(second.data(), kScanWidth, kScanHeight, bmpPath.c_str(), files));
    EXPECT_TRUE(SaveRaw(second, rawPath.c_str(), files));
    // One failed stage must make the whole commit fail and leave both old files in place.
    committed = files.Commit();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(committed);
  EXPECT_EQ(readFile(bmpPath), oldBmp);
  EXPECT_EQ(readFile(rawPath), first);
  EXPECT_EQ(names(), (std::vector<std::string>{"finger.bmp", "finger.raw"}));
}

TEST_F(ScanFiles, UnwritableFolderFailsCleanly) {
  // The parent folder does not exist, so nothing can be written.
  const fs::path missing = folder_ / "no-such-folder" / "finger.bmp";
  const std::vector<uint8_t> image(kScanBytes, 1);
  EXPECT_FALSE(MakeBmp8(image.data(), kScanWidth, kScanHeight, missing.c_str()));
  FileReplacement nothingStaged;
  // Committing with nothing staged is expected to report failure.
  EXPECT_FALSE(nothingStaged.Commit());
  EXPECT_TRUE(names().empty());
}

}  // namespace
