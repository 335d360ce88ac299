// The main dialog driven through its messages, against a stand-in bridge.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_kestrom.h"
#include "quillon_app.h"
#include "quillon_dlg.h"

namespace {

namespace fs = std::filesystem;

// Yields an empty vector when the file cannot be opened.
std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the same pattern the fake Finger_Scan writes, so files can be compared with the expected
// scan.
std::vector<uint8_t> fakeScan(uint8_t fill) {
  std::vector<uint8_t> image(kScanBytes);
  for (int32_t y = 0; y < kScanHeight; ++y) {
    for (int32_t x = 0; x < kScanWidth; ++x) image[static_cast<size_t>(y * kScanWidth + x)] = static_cast<uint8_t>(fill + x + y);
  }
  return image;
}

// The blue byte of an ARGB pixel; grey pixels carry the same value in each colour channel.
int grey(uint32_t argb) { return static_cast<int>(argb & 0xFFu); }

class QuillonDialog : public ::testing::Test {
 protected:
  // The fake is reset and each test runs in a fresh per-process folder set as current directory.
  // The tests then look for finger.bmp and finger.raw in that folder.
  void SetUp() override {
    fake_kestrom::reset();
    previous_ = fs::current_path();
    folder_ = fs::temp_directory_path() / ("quillon_dialog_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
    ASSERT_TRUE(dialog_.CreateDetached());
  }
  void TearDown() override {
    // The dialog is destroyed before the directory is restored and the folder removed.
    dialog_.DestroyWindow();
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // Sends what a button click sends: the control id in the low word and BN_CLICKED in the high
  // word.
  void click(int id) { dialog_.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), BN_CLICKED), 0); }
  std::string status() { return dialog_.GetDlgItem(IDC_STATUS)->GetWindowText(); }
  // Sorted so comparisons do not depend on directory order.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Repaints the dialog from scratch and returns what the preview shows.
  const CBitmap* paintPreview() {
    // Invalidates everything so the paint starts from scratch. Null from the backing store means
    // the preview painted nothing.
    dialog_.Invalidate(TRUE);
    dialog_.SendMessage(WM_PAINT);
    return dialog_.GetDlgItem(IDC_PICTURE)->GetBackingStore();
  }

  fs::path previous_;
  fs::path folder_;
  // Declared before dialog_, so the app is built before the dialog and destroyed after it.
  CQuillonApp app_;
  CQuillonDlg dialog_;
};

TEST_F(QuillonDialog, ScanBeforeOpenShowsStatusAndWritesNothing) {
  click(IDC_FINGER_SCAN);
  EXPECT_EQ(status(), "DEVICE_NOT_OPENED");
  // The scan still reaches the device call, which answers that no session is open.
  EXPECT_EQ(fake_kestrom::state().scans, 1);
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(paintPreview(), nullptr);
}

TEST_F(QuillonDialog, DeviceButtonsShowEveryStatus) {
  struct Step {
    int button;
    int32_t openStatus;
    const char* expected;
  };
  // The steps share one dialog, so each status depends on the device state the previous step left.
  // The first close fails because nothing is open. The fake marks the device open even when it
  // answers 1234, so the last close succeeds.
  const Step steps[] = {
      {IDC_CLOSE_DEVICE, 0, "FUNCTION_FAIL"},          {IDC_OPEN_DEVICE, 0, "DEVICE_OPEN_SUCCESS"},
      {IDC_CLOSE_DEVICE, 0, "DEVICE_CLOSE_SUCCESS"},   {IDC_OPEN_DEVICE, 257, "DEVICE_OPEN_FAIL"},
      {IDC_OPEN_DEVICE, 1234, "UNKNOWN_ERROR [1234]"}, {IDC_CLOSE_DEVICE, 0, "DEVICE_CLOSE_SUCCESS"},
  };
  for (const Step& step : steps) {
    fake_kestrom::state().openStatus = step.openStatus;
    click(step.button);
    EXPECT_EQ(status(), step.expected) << "button " << step.button << " open status " << step.openStatus;
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(QuillonDialog, TwoScansReplaceFilesAndPreview) {
  click(IDC_OPEN_DEVICE);
  // A second scan with another fill shows that files and preview are replaced, not kept.
  for (uint8_t fill : {uint8_t{10}, uint8_t{50}}) {
    SCOPED_TRACE(static_cast<int>(fill));
    fake_kestrom::state().fill = fill;
    click(IDC_FINGER_SCAN);
    EXPECT_EQ(status(), "FUNCTION_SUCCESS");
    EXPECT_EQ(fake_kestrom::state().lastTimeout, 5000);
    EXPECT_EQ(files(), (std::vector<std::string>{"finger.bmp", "finger.raw"}));
    const std::vector<uint8_t> image = fakeScan(fill);
    EXPECT_EQ(readFile(folder_ / "finger.raw"), image);
    const std::vector<uint8_t> bmp = readFile(folder_ / "finger.bmp");
    // 72416 pixel bytes plus 1078 header bytes; 248 is a multiple of 4, so rows carry no padding.
    ASSERT_EQ(bmp.size(), 72416u + 1078u);
    // The bitmap's first row is the last image row, the final 248 bytes of the scan.
    EXPECT_TRUE(std::equal(bmp.begin() + 1078, bmp.begin() + 1078 + 248, image.end() - 248));  // last row first

    // The preview fills the picture control, upright: top left about
    // fill, bottom left about fill + 291.
    const CBitmap* preview = paintPreview();
    ASSERT_NE(preview, nullptr);
    CRect pictureRect;
    dialog_.GetDlgItem(IDC_PICTURE)->GetClientRect(&pictureRect);
    ASSERT_EQ(preview->Width(), pictureRect.Width());
    ASSERT_EQ(preview->Height(), pictureRect.Height());
    EXPECT_NEAR(grey(preview->Pixel(0, 0)), fill, 2);
    // With fill 10, the bottom row is 10 + 291 = 301, which is 45 after wrapping. The margin of 2
    // allows for scaling.
    EXPECT_NEAR(grey(preview->Pixel(0, preview->Height() - 1)), (fill + 291) % 256, 2);
    // An alpha byte of 0xFF shows the pixel was painted.
    EXPECT_EQ(preview->Pixel(preview->Width() - 1, 0) >> 24, 0xFFu);  // painted to the right edge
  }
}

TEST_F(QuillonDialog, FailedScanKeepsFilesAndHidesPreview) {
  click(IDC_OPEN_DEVICE);
  fake_kestrom::state().fill = 10;
  click(IDC_FINGER_SCAN);
  const std::vector<uint8_t> bmp = readFile(folder_ / "finger.bmp");

  // 515 makes the scan fail, so the files from fill 10 must remain.
  fake_kestrom::state().scanStatus = 515;
  click(IDC_FINGER_SCAN);
  EXPECT_EQ(status(), "CAPTURE_TIMEOUT");
  EXPECT_EQ(readFile(folder_ / "finger.bmp"), bmp);
  EXPECT_EQ(readFile(folder_ / "finger.raw"), fakeScan(10));
  EXPECT_EQ(paintPreview(), nullptr);
}

TEST_F(QuillonDialog, WriteFailureKeepsPreviousFilesAndTellsOperator) {
  click(IDC_OPEN_DEVICE);
  fake_kestrom::state().fill = 10;
  click(IDC_FINGER_SCAN);
  const std::vector<uint8_t> bmp = readFile(folder_ / "finger.bmp");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
  // process.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Both scan files (73494 and 72416 bytes) exceed 1000 bytes.
  limited.rlim_cur = 1000;  // no file of a scan fits
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  fake_kestrom::state().fill = 99;
  click(IDC_FINGER_SCAN);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(status(), kFileSaveFailText);
  EXPECT_EQ(readFile(folder_ / "finger.bmp"), bmp);
  EXPECT_EQ(readFile(folder_ / "finger.raw"), fakeScan(10));
  EXPECT_EQ(files(), (std::vector<std::string>{"finger.bmp", "finger.raw"}));
  EXPECT_EQ(paintPreview(), nullptr);
}

TEST_F(QuillonDialog, EnterEndsTheDialogWithOk) {
  // -1 while the dialog has not ended.
  EXPECT_EQ(dialog_.GetModalResult(), -1);
  dialog_.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(dialog_.GetModalResult(), IDOK);
}

TEST_F(QuillonDialog, CloseFromWindowMenuEndsTheDialog) {
  dialog_.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(dialog_.GetModalResult(), IDCANCEL);
}

TEST_F(QuillonDialog, WindowMenuEndsWithAboutEntry) {
  const CMenu* menu = dialog_.GetSystemMenu(FALSE);
  ASSERT_NE(menu, nullptr);
  const auto& items = menu->Items();
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[items.size() - 2].flags, MF_SEPARATOR);
  EXPECT_EQ(items.back().id, static_cast<UINT_PTR>(IDM_ABOUTBOX));
  EXPECT_EQ(items.back().text, "Quillon 정보(&A)...");
  EXPECT_EQ(dialog_.GetIcon(TRUE), app_.LoadIcon(IDR_MAINFRAME));
  EXPECT_NE(dialog_.GetIcon(TRUE), nullptr);
  // Without a display the about box cannot open; the dialog carries on.
  dialog_.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  EXPECT_EQ(dialog_.GetModalResult(), -1);
}

struct CloseCase {
  const char* name;
  // The device call runs while the hook fires; the close message is sent from inside it.
  int button;      // the device call running when the dialog is closed
  UINT message;    // how it is closed
  WPARAM wParam;
  INT_PTR result;
};

class QuillonDialogClose : public QuillonDialog, public ::testing::WithParamInterface<CloseCase> {};

// While a device call runs (a scan waits for the finger, its main loop
// dispatching the window's events), the buttons are disabled and a click
// that gets through calls nothing; closing the window, Escape or Enter end
// the dialog once the call is over, and a scan writes no file.
TEST_P(QuillonDialogClose, ClosingDuringADeviceCallEndsTheDialogAfterIt) {
  const CloseCase& c = GetParam();
  // The open click comes before the hook is set, so only the call under test runs the hook.
  if (c.button != IDC_OPEN_DEVICE) click(IDC_OPEN_DEVICE);
  std::vector<BOOL> enabledDuring;
  INT_PTR resultDuring = 0;
  // Runs inside the device call: it records the buttons' state, tries the other buttons, sends the
  // close message and notes whether the dialog has ended yet.
  fake_kestrom::state().duringCall = [&] {
    for (int id : {IDC_OPEN_DEVICE, IDC_FINGER_SCAN, IDC_CLOSE_DEVICE}) enabledDuring.push_back(dialog_.GetDlgItem(id)->IsWindowEnabled());
    click(IDC_FINGER_SCAN);
    click(IDC_CLOSE_DEVICE);
    dialog_.SendMessage(c.message, c.wParam, 0);
    resultDuring = dialog_.GetModalResult();
  };
  click(c.button);
  EXPECT_EQ(enabledDuring, (std::vector<BOOL>{FALSE, FALSE, FALSE}));
  EXPECT_EQ(resultDuring, -1);  // not while the call runs
  EXPECT_EQ(dialog_.GetModalResult(), c.result);
  // Only the scan under test counts; the nested scan click must reach no device call.
  EXPECT_EQ(fake_kestrom::state().scans, c.button == IDC_FINGER_SCAN ? 1 : 0);
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(paintPreview(), nullptr);
}

// Each case's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Calls, QuillonDialogClose,
    ::testing::Values(CloseCase{"ScanClosedByWindow", IDC_FINGER_SCAN, WM_CLOSE, 0, IDCANCEL},
                      CloseCase{"ScanEscape", IDC_FINGER_SCAN, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL},
                      CloseCase{"ScanEnter", IDC_FINGER_SCAN, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK},
                      CloseCase{"OpenClosedByWindow", IDC_OPEN_DEVICE, WM_CLOSE, 0, IDCANCEL},
                      CloseCase{"CloseDeviceEscape", IDC_CLOSE_DEVICE, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuillonDialog, ButtonsComeBackAfterAScan) {
  click(IDC_OPEN_DEVICE);
  click(IDC_FINGER_SCAN);
  EXPECT_EQ(status(), "FUNCTION_SUCCESS");
  for (int id : {IDC_OPEN_DEVICE, IDC_FINGER_SCAN, IDC_CLOSE_DEVICE}) EXPECT_TRUE(dialog_.GetDlgItem(id)->IsWindowEnabled()) << id;
  // The dialog is still running after the scan.
  EXPECT_EQ(dialog_.GetModalResult(), -1);
}

}  // namespace
