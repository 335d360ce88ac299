// The Win32 back end where it meets the system outside a dialog: the
// settings key in the registry, and bitmaps read from files with names in
// any language into memory device contexts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/app.h"
#include "dialogs/bitmap.h"
#include "dialogs/dc.h"

namespace {

// Resources left empty; these tests load none.
const ResourceModule kNoResources{};

// Converts independently of the library's Widen so the test checks results against a separate
// conversion. The first call sizes the output; the second fills it.
std::wstring wide(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// Opens without creating, so checking never makes the key.
bool keyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(Win32SettingsKey, LivesUnderTheProgramsKeyAndIsMadeOnlyWhenASettingIsStored) {
  CWinApp app(kNoResources, "QuillonTest");
  // Without SetRegistryKey there is no path, and no key is opened.
  EXPECT_EQ(app.GetRegistryKeyPath(), "");
  EXPECT_EQ(app.GetAppRegistryKey(), nullptr);

  // The Korean name checks non-ASCII key names; the process id keeps parallel runs apart.
  const std::string key = "시험용 키 " + std::to_string(GetCurrentProcessId());
  app.SetRegistryKey(key.c_str());
  const std::string path = "Software\\" + key + "\\QuillonTest";
  EXPECT_EQ(app.GetRegistryKeyPath(), path);
  // A read returns the fallback and, as checked next, creates no key.
  EXPECT_EQ(app.GetProfileString("Settings", "Folder", "none"), "none");
  EXPECT_FALSE(keyExists("Software\\" + key));

  ASSERT_TRUE(app.WriteProfileString("Settings", "Folder", "지문"));
  EXPECT_TRUE(keyExists(path + "\\Settings"));
  EXPECT_EQ(app.GetProfileString("Settings", "Folder"), "지문");
  // Deletes the whole tree under the registry key, so nothing stays behind.
  RegDeleteTreeW(HKEY_CURRENT_USER, wide("Software\\" + key).c_str());
}

// An 8-bit grey BMP: the left half of every row black, the right half white.
std::vector<char> halfBlackBmp(int32_t width, int32_t height) {
  // 14 bytes of file header plus 40 of info header make 54, followed by 256 palette entries of 4
  // bytes (1024). Rows are 1 byte per pixel without padding, which fits widths that are multiples
  // of 4, such as 248.
  const uint32_t pixelOffset = 54 + 1024;
  std::vector<char> file(pixelOffset + static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  auto put = [&file](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<uint32_t>(file.size()), 4);
  put(10, pixelOffset, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  // A positive height stores rows bottom up; every row here is the same.
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 8, 2);
  // Entry i has the same value in blue, green and red, so byte 0 is black and byte 0xFF is white.
  for (uint32_t i = 0; i < 256; ++i) put(54 + 4 * i, i * 0x010101u, 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = width / 2; x < width; ++x) file[pixelOffset + static_cast<size_t>(y * width + x)] = '\xff';
  }
  return file;
}

TEST(Win32Bitmap, LoadsFromAKoreanNameAndStretchesIntoAMemoryContext) {
  // Korean folder and file names check that UTF-8 paths reach the system intact.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"지문 비트맵";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / L"손가락.bmp";
  {
    const std::vector<char> content = halfBlackBmp(248, 292);
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  const std::u8string name = file.u8string();
  const std::string utf8(name.begin(), name.end());

  // A missing file gives nullptr.
  EXPECT_EQ(LoadBitmapFromFile((utf8 + ".missing").c_str()), nullptr);
  std::unique_ptr<CBitmap> bitmap = LoadBitmapFromFile(utf8.c_str());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 248);
  EXPECT_EQ(bitmap->Height(), 292);

  CDC source;
  ASSERT_TRUE(source.CreateCompatibleDC(nullptr));
  const HBITMAP handle = bitmap->GetSafeHandle();
  // The first selection returns nullptr: the context held only its initial bitmap.
  EXPECT_EQ(source.SelectObject(std::move(bitmap)), nullptr);  // nothing of ours was selected before
  ASSERT_NE(source.GetSelectedBitmap(), nullptr);
  EXPECT_EQ(source.GetSelectedBitmap()->GetSafeHandle(), handle);

  // The preview's copy: halftone, scaled down onto a 32-bit target.
  CDC target;
  ASSERT_TRUE(target.CreateCompatibleDC(nullptr));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 124;
  // A negative height makes a top-down DIB, so row r starts at pixels[r * 124].
  info.bmiHeader.biHeight = -146;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(target.GetSafeHdc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  target.SelectObject(std::make_unique<CBitmap>(dib));
  target.SetStretchBltMode(HALFTONE);
  EXPECT_EQ(target.GetStretchBltMode(), HALFTONE);
  // Halves both sides: 248 to 124 and 292 to 146.
  ASSERT_TRUE(target.StretchBlt(0, 0, 124, 146, &source, 0, 0, 248, 292, SRCCOPY));
  // Makes GDI finish drawing before the bits are read.
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  // Target column 5 maps to source column 10, in the black left half; column 118 maps to 236, in
  // the white right half. The mask drops the unused top byte.
  EXPECT_EQ(pixels[10 * 124 + 5] & 0xFFFFFFu, 0x000000u);
  EXPECT_EQ(pixels[10 * 124 + 118] & 0xFFFFFFu, 0xFFFFFFu);

  std::filesystem::remove_all(folder);
}

}  // namespace
