// Drives a running quillon.exe from outside, as an operator would, for the
// desktop test under Wine (station/tests/win32/quillon_wine_test.sh):
//
//   quillon_probe wait                 the main dialog is on screen
//   quillon_probe click ID             presses the button ID (a click's message)
//   quillon_probe close [MS]           the close box (system command SC_CLOSE)
//   quillon_probe key enter|escape [MS]  the key, sent to the focused control
//                                      (with MS: the program ends within MS
//                                      milliseconds)
//   quillon_probe wait-status TEXT     the status line shows TEXT
//   quillon_probe enabled ID           prints 1 or 0: button ID takes clicks
//   quillon_probe menu                 prints the system menu's entries, one a line
//   quillon_probe preview RAW          the preview shows the scan in RAW: its
//                                      mean grey within 24 of the scan's, and
//                                      its contrast not lost
//   quillon_probe shot FILE.bmp        the dialog as on screen, a 24-bit BMP
//
// Each waits at most 20 s for what it expects; exit status 0 when it holds.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resource.h"

namespace {

constexpr DWORD kPatienceMs = 20000;
constexpr DWORD kPollMs = 50;

HWND findDialog() { return FindWindowW(L"#32770", L"Quillon"); }

HWND waitDialog() {
  for (DWORD waited = 0; waited < kPatienceMs; waited += kPollMs) {
    if (HWND dialog = findDialog(); dialog != nullptr && IsWindowVisible(dialog)) return dialog;
    Sleep(kPollMs);
  }
  std::fprintf(stderr, "quillon_probe: no Quillon dialog\n");
  return nullptr;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::string windowText(HWND window) {
  wchar_t buffer[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  return narrow(buffer);
}

// The dialog's pixels as on screen: rows top to bottom, 0x00RRGGBB.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

Capture capture(const RECT& area) {
  Capture shot;
  shot.width = area.right - area.left;
  shot.height = area.bottom - area.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, shot.width, shot.height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const auto* data = static_cast<const uint32_t*>(bits);
  shot.pixels.assign(data, data + static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

int grey(uint32_t pixel) {
  return static_cast<int>((((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3);
}

struct Stats {
  double mean = 0;
  double deviation = 0;
};

template <class Values>
Stats stats(const Values& values) {
  Stats out;
  if (values.empty()) return out;
  double sum = 0;
  double squares = 0;
  for (const auto value : values) {
    sum += value;
    squares += static_cast<double>(value) * value;
  }
  const double count = static_cast<double>(values.size());
  out.mean = sum / count;
  out.deviation = std::sqrt(std::max(0.0, squares / count - out.mean * out.mean));
  return out;
}

bool checkPreview(HWND dialog, const char* rawPath) {
  std::ifstream raw(rawPath, std::ios::binary);
  const std::vector<uint8_t> scan((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  if (scan.size() != 72416) {
    std::fprintf(stderr, "quillon_probe: %s is not a scan\n", rawPath);
    return false;
  }
  const Stats want = stats(scan);
  RECT area{};
  GetWindowRect(GetDlgItem(dialog, IDC_PICTURE), &area);
  Stats got;
  for (DWORD waited = 0; waited < kPatienceMs; waited += kPollMs) {
    const Capture shot = capture(area);
    std::vector<int> greys;
    greys.reserve(shot.pixels.size());
    for (const uint32_t pixel : shot.pixels) greys.push_back(grey(pixel));
    got = stats(greys);
    // Halftone scaling averages neighbours: the contrast drops a little.
    if (std::fabs(got.mean - want.mean) <= 24 && got.deviation >= want.deviation / 2) return true;
    Sleep(kPollMs);
  }
  std::fprintf(stderr, "quillon_probe: preview mean %.1f deviation %.1f, scan mean %.1f deviation %.1f\n", got.mean,
               got.deviation, want.mean, want.deviation);
  return false;
}

bool writeShot(HWND dialog, const char* path) {
  RECT area{};
  GetWindowRect(dialog, &area);
  const Capture shot = capture(area);
  const uint32_t stride = (static_cast<uint32_t>(shot.width) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * static_cast<uint32_t>(shot.height);
  std::vector<uint8_t> file(54 + imageSize, 0);
  auto put32 = [&file](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(shot.width));
  put32(22, static_cast<uint32_t>(shot.height));
  file[26] = 1;
  file[28] = 24;
  put32(34, imageSize);
  for (int y = 0; y < shot.height; ++y) {
    uint8_t* row = file.data() + 54 + static_cast<size_t>(shot.height - 1 - y) * stride;
    for (int x = 0; x < shot.width; ++x) {
      const uint32_t pixel = shot.pixels[static_cast<size_t>(y) * shot.width + x];
      row[3 * x] = static_cast<uint8_t>(pixel);
      row[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

// Waits for the dialog's program to end.
bool endsWithin(HWND dialog, DWORD milliseconds) {
  DWORD processId = 0;
  GetWindowThreadProcessId(dialog, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return false;
  const bool ended = WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
  CloseHandle(process);
  if (!ended) std::fprintf(stderr, "quillon_probe: the program still runs after %lu ms\n", milliseconds);
  return ended;
}

bool sent(HWND dialog, bool posted, int argc, char** argv, int waitArgument) {
  if (!posted) return false;
  return argc <= waitArgument || endsWithin(dialog, static_cast<DWORD>(std::atoi(argv[waitArgument])));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  HWND dialog = waitDialog();
  if (dialog == nullptr) return 1;
  if (command == "wait") return 0;
  if (command == "click" && argc == 3) {
    const int id = std::atoi(argv[2]);
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)))
               ? 0
               : 1;
  }
  if (command == "close") return sent(dialog, PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0), argc, argv, 2) ? 0 : 1;
  if (command == "key" && argc >= 3) {
    const WPARAM key = std::strcmp(argv[2], "enter") == 0 ? VK_RETURN : VK_ESCAPE;
    // The key goes where the dialog's keyboard focus is: a control, or the
    // dialog itself.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    HWND target = info.hwndFocus != nullptr ? info.hwndFocus : dialog;
    const bool posted = PostMessageW(target, WM_KEYDOWN, key, 1) && PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    return sent(dialog, posted, argc, argv, 3) ? 0 : 1;
  }
  if (command == "wait-status" && argc == 3) {
    std::string text;
    for (DWORD waited = 0; waited < kPatienceMs; waited += kPollMs) {
      text = windowText(GetDlgItem(dialog, IDC_STATUS));
      if (text == argv[2]) return 0;
      Sleep(kPollMs);
    }
    std::fprintf(stderr, "quillon_probe: the status line shows \"%s\", not \"%s\"\n", text.c_str(), argv[2]);
    return 1;
  }
  if (command == "enabled" && argc == 3) {
    std::printf("%d\n", IsWindowEnabled(GetDlgItem(dialog, std::atoi(argv[2]))) ? 1 : 0);
    return 0;
  }
  if (command == "menu") {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      wchar_t text[256] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, std::size(text), MF_BYPOSITION);
      std::printf("%u %s\n", GetMenuItemID(menu, i), narrow(text).c_str());
    }
    return 0;
  }
  if (command == "preview" && argc == 3) return checkPreview(dialog, argv[2]) ? 0 : 1;
  if (command == "shot" && argc == 3) return writeShot(dialog, argv[2]) ? 0 : 1;
  return 2;
}
