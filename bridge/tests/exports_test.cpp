// The shared library as host programs see it: real SDK (simulated scanner and
// libfprint's virtual reader) and real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "kestrom.h"
#include "test_env.h"
#include "test_images.h"
#if defined(_WIN32)
#include "scanner_sdk.h"
#else
#include <glib.h>

#include "virtual_image_feeder.h"
#endif

namespace {

namespace fs = std::filesystem;

// Wraps raw pixels in a binary PGM (P5) file. Its header always states 248 x 292 with maximum
// value 255, whatever the pixel count.
std::vector<uint8_t> pgm(const std::vector<uint8_t> &pixels) {
    const std::string header = "P5\n248 292\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the variables that choose the scanner and its images, so settings from the shell
        // or an earlier test cannot steer the device choice.
        test_env::unset("FP_VIRTUAL_IMAGE");
        test_env::unset("FP_VIRTUAL_DEVICE");
        test_env::unset("KESTROM_SCANNER");
        test_env::unset("KESTROM_SCANNER_DELAY_MS");
        // The folder name carries the process id and the test name, so parallel runs and separate
        // tests never share sample images.
        folder_ = fs::temp_directory_path() /
                  ("kestrom_exports_" + std::to_string(test_env::processId()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        // Points the simulated scanner at this test's folder instead of the shipped samples.
        test_env::set("KESTROM_SCANNER_IMAGES", folder_.string().c_str());
#if defined(_WIN32)
        // The automatic choice would depend on the fingerprint units of the
        // Windows Biometric Framework (under Wine, on the stand-in winbio.dll
        // the reader's tests put into the system folder): the simulated
        // scanner is chosen by name.
        test_env::set("KESTROM_SCANNER", "simulated");
#endif
    }
    void TearDown() override {
        // Closes any session a failed assertion left open. Its result is ignored, since most tests
        // have already closed.
        Finger_CloseDevice();
        test_env::unset("KESTROM_SCANNER_IMAGES");
        test_env::unset("KESTROM_SCANNER");
        test_env::unset("KESTROM_SCANNER_DELAY_MS");
        fs::remove_all(folder_);
    }
    void addImage(const std::string &name, const std::vector<uint8_t> &pixels) {
        const auto bytes = pgm(pixels);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any scan reads it.
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path folder_;
};

TEST_F(ExportsTest, WithoutReaderTheSimulatedScannerDeliversTheFolder) {
    const std::vector<uint8_t> first = test_support::fingerLike(248, 292);
    const std::vector<uint8_t> second(KESTROM_SCAN_BYTES, 77);
    // The simulated scanner serves the folder's images in name order, one per scan.
    addImage("1.pgm", first);
    addImage("2.pgm", second);

    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
    // A scan before any open is refused with DEVICE_NOT_OPENED and never reaches a scanner.
    EXPECT_EQ(Finger_Scan(image.data(), 5000), KESTROM_DEVICE_NOT_OPENED);
    ASSERT_EQ(Finger_OpenDevice(), 0); // reader 4 is absent, automatic 255 falls back
    EXPECT_EQ(Finger_Scan(image.data(), 5000), 0);
    EXPECT_EQ(image, first);
    EXPECT_EQ(Finger_Scan(image.data(), 5000), 0);
    EXPECT_EQ(image, second);
    EXPECT_EQ(Finger_CloseDevice(), 0);
    // The first close ended the session, so the second one finds nothing and gives 4.
    EXPECT_EQ(Finger_CloseDevice(), 4);
    EXPECT_EQ(Finger_Scan(image.data(), 5000), KESTROM_DEVICE_NOT_OPENED);
}

TEST_F(ExportsTest, NoImagesAnywhereFailsTheOpenButKeepsTheSession) {
    // With no folder images and no reader, the open fails, yet the session stays: the scan reaches
    // the SDK and the close succeeds.
    ASSERT_EQ(Finger_OpenDevice(), KESTROM_DEVICE_OPEN_FAIL);
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 3);
    EXPECT_EQ(Finger_Scan(image.data(), 100), KESTROM_DEVICE_OPEN_FAIL); // the SDK's own answer
    EXPECT_EQ(std::count(image.begin(), image.end(), 3), KESTROM_SCAN_BYTES);
    EXPECT_EQ(Finger_CloseDevice(), 0);
}

#if !defined(_WIN32)
TEST_F(ExportsTest, RealReaderThroughLibfprint) {
    // Attaches libfprint's virtual image reader for the rest of the test.
    test_support::VirtualReaderSocket socket;
    ASSERT_EQ(Finger_OpenDevice(), 0);
    const std::vector<uint8_t> sent = test_support::fingerLike(248, 292);
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
    {
        // The feeder sends the image while the scan waits and goes away when the block ends, so
        // later scans receive nothing.
        test_support::VirtualImageFeeder feeder(socket.path(), 248, 292, sent);
        EXPECT_EQ(Finger_Scan(image.data(), 5000), 0);
    }
    EXPECT_EQ(image, sent);
    std::vector<uint8_t> untouched(KESTROM_SCAN_BYTES, 5);
    // With no image fed, a 200 ms scan times out and leaves the buffer as it was, and Finger_Error
    // names that status.
    EXPECT_EQ(Finger_Scan(untouched.data(), 200), KESTROM_CAPTURE_TIMEOUT);
    EXPECT_STREQ(Finger_Error(Finger_Scan(untouched.data(), 100)), "CAPTURE_TIMEOUT");
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), 5), KESTROM_SCAN_BYTES);
    EXPECT_EQ(Finger_CloseDevice(), 0);
}

// A reader that cannot deliver images (match-on-chip) fails every choice
// that could reach it; no scan after it ever succeeds with sample images.
TEST_F(ExportsTest, NonImagingReaderNeverYieldsASampleImage) {
    addImage("1.pgm", test_support::fingerLike(248, 292));
    // The socket is announced under FP_VIRTUAL_DEVICE instead of the image variable, so the reader
    // found is the kind that delivers no images.
    test_support::VirtualReaderSocket socket("FP_VIRTUAL_DEVICE");
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 3);
    for (const char *choice : {"auto", "reader"}) {
        test_env::set("KESTROM_SCANNER", choice);
        EXPECT_EQ(Finger_OpenDevice(), KESTROM_DEVICE_OPEN_FAIL) << choice;
        EXPECT_NE(Finger_Scan(image.data(), 200), KESTROM_SUCCESS) << choice;
        EXPECT_EQ(std::count(image.begin(), image.end(), 3), KESTROM_SCAN_BYTES);
        // The failed open still leaves a session, so each close succeeds and the next choice
        // starts fresh.
        EXPECT_EQ(Finger_CloseDevice(), KESTROM_SUCCESS);
    }
    // Chosen by name, the simulated scanner is still there.
    test_env::set("KESTROM_SCANNER", "simulated");
    ASSERT_EQ(Finger_OpenDevice(), KESTROM_SUCCESS);
    EXPECT_EQ(Finger_Scan(image.data(), 200), KESTROM_SUCCESS);
    EXPECT_EQ(image, test_support::fingerLike(248, 292));
}
#endif

TEST_F(ExportsTest, ChoiceOfDeviceFromTheEnvironment) {
    addImage("1.pgm", std::vector<uint8_t>(KESTROM_SCAN_BYTES, 77));
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
    test_env::set("KESTROM_SCANNER", "reader"); // none attached
    // The reader is asked for by name with none attached, so the open fails without falling back.
    // An unknown name gives INVALID_DEVICE_ID.
    EXPECT_EQ(Finger_OpenDevice(), KESTROM_DEVICE_OPEN_FAIL);
    test_env::set("KESTROM_SCANNER", "camera");
    EXPECT_EQ(Finger_OpenDevice(), KESTROM_INVALID_DEVICE_ID);

#if !defined(_WIN32)
    // With an image reader attached, "simulated" still serves the folder.
    test_support::VirtualReaderSocket socket;
#endif
    test_env::set("KESTROM_SCANNER", "simulated");
    ASSERT_EQ(Finger_OpenDevice(), KESTROM_SUCCESS);
    EXPECT_EQ(Finger_Scan(image.data(), 200), KESTROM_SUCCESS);
    EXPECT_EQ(image, std::vector<uint8_t>(KESTROM_SCAN_BYTES, 77));
}

#if defined(_WIN32)
// Copies the refusal text into the caller's string for device-refused events and ignores all other
// events.
void recordRefusal(nbio_handle_t, uint32_t event, const char *text, void *userData) {
    if (event == NBIO_EVENT_DEVICE_REFUSED) {
        *static_cast<std::string *>(userData) = text;
    }
}

// Without a fingerprint unit of the Windows Biometric Framework (Wine has no
// biometric service; the stand-in winbio.dll of the reader's tests lists no
// unit unless told to) a reader asked for fails, saying why, and never falls
// back to the sample images.
TEST_F(ExportsTest, OnWindowsAMissingReaderIsRefusedAndNeverReplacedBySamples) {
    addImage("1.pgm", std::vector<uint8_t>(KESTROM_SCAN_BYTES, 77));
    std::string refusal;
    NBioAPI_SetEventCallback(&recordRefusal, &refusal);
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 3);
    test_env::set("KESTROM_SCANNER", "reader");
    EXPECT_EQ(Finger_OpenDevice(), KESTROM_DEVICE_OPEN_FAIL);
    EXPECT_TRUE(refusal.find("no reader attached") != std::string::npos ||
                refusal.find("winbio.dll not in the system folder") != std::string::npos)
        << refusal;
    EXPECT_NE(Finger_Scan(image.data(), 200), KESTROM_SUCCESS);
    EXPECT_EQ(std::count(image.begin(), image.end(), 3), KESTROM_SCAN_BYTES);
    EXPECT_EQ(Finger_CloseDevice(), KESTROM_SUCCESS);
    // Unregisters the callback so later calls cannot write into this test's string after it is
    // destroyed.
    NBioAPI_SetEventCallback(nullptr, nullptr);
}
#else
// Runs from the main context while the scan waits and stores what Finger_CloseDevice answered.
// Returning G_SOURCE_REMOVE makes glib drop the source after this one call.
gboolean closeDuringScan(gpointer data) {
    *static_cast<int32_t *>(data) = Finger_CloseDevice();
    return G_SOURCE_REMOVE;
}
#endif

// While a scan waits, the device calls of another thread and of the main
// context's own sources get DEVICE_BUSY; the scan and the session go on.
TEST_F(ExportsTest, DeviceCallsDuringAScanAreBusy) {
    addImage("1.pgm", std::vector<uint8_t>(KESTROM_SCAN_BYTES, 77));
    // Delays the simulated scanner by 400 ms, so the scan is still waiting when the source at 100
    // ms and the thread at 150 ms make their calls.
    test_env::set("KESTROM_SCANNER_DELAY_MS", "400");
    ASSERT_EQ(Finger_OpenDevice(), KESTROM_SUCCESS);
#if !defined(_WIN32)
    int32_t fromSource = -1;
    // The source fires only if the scan dispatches the default main context while it waits.
    g_timeout_add(100, &closeDuringScan, &fromSource);
#endif
    std::vector<int32_t> fromThread;
    std::thread other([&fromThread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::vector<uint8_t> buffer(KESTROM_SCAN_BYTES, 1);
        fromThread = {Finger_OpenDevice(), Finger_Scan(buffer.data(), 100), Finger_CloseDevice()};
    });
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
    // The scan itself still succeeds and delivers the folder's image.
    EXPECT_EQ(Finger_Scan(image.data(), 5000), KESTROM_SUCCESS);
    other.join();
#if !defined(_WIN32)
    EXPECT_EQ(fromSource, KESTROM_DEVICE_BUSY);
#endif
    EXPECT_EQ(fromThread, (std::vector<int32_t>{KESTROM_DEVICE_BUSY, KESTROM_DEVICE_BUSY, KESTROM_DEVICE_BUSY}));
    EXPECT_STREQ(Finger_Error(KESTROM_DEVICE_BUSY), "DEVICE_BUSY");
    EXPECT_EQ(image, std::vector<uint8_t>(KESTROM_SCAN_BYTES, 77));
    EXPECT_EQ(Finger_CloseDevice(), KESTROM_SUCCESS);
}

TEST_F(ExportsTest, WithoutSettingTheShippedSamplesAreScanned) {
    // Uses the scanner samples shipped with the sources, and skips the test when there are none.
    const fs::path samples = fs::path(FCC_SOURCE_DIR) / "samples" / "scanner";
    std::vector<fs::path> files;
    if (fs::is_directory(samples)) {
        for (const auto &entry : fs::directory_iterator(samples)) {
            if (entry.path().extension() == ".pgm") {
                files.push_back(entry.path());
            }
        }
    }
    if (files.empty()) {
        GTEST_SKIP() << "no shipped scanner samples";
    }
    // Sorting by path predicts which file the first scan returns.
    std::sort(files.begin(), files.end());
    // With the folder variable unset, the simulated scanner falls back to the shipped samples.
    test_env::unset("KESTROM_SCANNER_IMAGES");
    ASSERT_EQ(Finger_OpenDevice(), 0);
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
    ASSERT_EQ(Finger_Scan(image.data(), 5000), 0);
    // A 248 x 292 sample: its pixels are the file's last 72416 bytes.
    std::ifstream file(files.front(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), image.size());
    // Only the file's tail is compared, so the length of the PGM header does not matter.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.end() - KESTROM_SCAN_BYTES));
}

// The whole card chain on the shipped samples: BMP card scan (layout 3) ->
// raw raster -> window -> match against the holder's and another live scan.
TEST(Exports, CardChainOnTheShippedSamples) {
    const fs::path samples = fs::path(FCC_SOURCE_DIR) / "samples";
    const fs::path card = samples / "card-layout3.bmp";
    if (!fs::exists(card) || !fs::exists(samples / "live-holder.pgm") || !fs::exists(samples / "live-other.pgm")) {
        GTEST_SKIP() << "no shipped card samples";
    }
    std::ifstream header(card, std::ios::binary);
    std::array<uint8_t, 26> start{};
    header.read(reinterpret_cast<char *>(start.data()), start.size());
    // In the BMP info header, the width sits at bytes 18 to 21 and the height at 22 to 25, both as
    // little-endian 32-bit values.
    const int32_t width = start[18] | start[19] << 8 | start[20] << 16 | start[21] << 24;
    const int32_t height = start[22] | start[23] << 8 | start[24] << 16 | start[25] << 24;
    // A zero or negative height (a top-down BMP) stops the test before any buffer is sized from
    // it.
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // Three bytes per pixel for the 24-bit raster, with no room for row padding.
    std::vector<uint8_t> raster(static_cast<size_t>(width) * height * 3, 0);
    Convert24BmpToRaw(card.string().c_str(), raster.data());
    std::vector<uint8_t> window(260 * 294, 0);
    // Cuts the 260 x 294 fingerprint window for layout 3 out of the raster.
    GetFinger8BitFromID24Bit300Dpi(raster.data(), window.data(), width, height, 3);

    auto liveScan = [&samples](const char *name) {
        std::ifstream file(samples / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Takes the last 72416 bytes of each PGM as its 248 x 292 pixels.
        return std::vector<uint8_t>(bytes.end() - KESTROM_SCAN_BYTES, bytes.end());
    };
    int32_t score = -1;
    EXPECT_EQ(Finger_Match(liveScan("live-holder.pgm").data(), window.data(), 3, &score), 0);
    // The holder's print must score above 1600. The other print scores at most 1600 and gives
    // FINGER_MATCH_FAIL, with its score still written.
    EXPECT_GT(score, 1600);
    EXPECT_EQ(Finger_Match(liveScan("live-other.pgm").data(), window.data(), 3, &score), KESTROM_FINGER_MATCH_FAIL);
    EXPECT_LE(score, 1600);
}

TEST(Exports, ErrorTextsShareOneBufferForUnknownStatuses) {
    // Unknown statuses are formatted into one shared buffer, so the pointer from Finger_Error(7)
    // reads "UNKNOWN_ERROR [8]" once 8 is asked. The known status 513 in between leaves that
    // buffer alone.
    const char *seven = Finger_Error(7);
    EXPECT_STREQ(Finger_Error(513), "USER_CANCEL");
    const char *eight = Finger_Error(8);
    EXPECT_EQ(seven, eight);
    EXPECT_STREQ(seven, "UNKNOWN_ERROR [8]");
}

TEST(Exports, MatchReportsMissingImagesFirst) {
    const std::vector<uint8_t> live(KESTROM_SCAN_BYTES, 200);
    int32_t score = -1;
    // With both images missing, the card's status is reported; the live image's status appears
    // only when a card is present.
    EXPECT_EQ(Finger_Match(nullptr, nullptr, 3, &score), KESTROM_IDCARD_FINGER_NOT_FOUND);
    EXPECT_EQ(Finger_Match(nullptr, live.data(), 3, &score), KESTROM_FINGER_DATA_NOT_FOUND);
}

TEST(Exports, BlankCardGivesNoTemplate) {
    const std::vector<uint8_t> live = test_support::fingerLike(248, 292);
    // An all-white window gives the engine no print to find.
    const std::vector<uint8_t> card(260 * 294, 255);
    int32_t score = -1;
    // No template can be made from the blank card, so the result is FINGER_SCAN_FAIL with the
    // score set to 0.
    EXPECT_EQ(Finger_Match(live.data(), card.data(), 3, &score), KESTROM_FINGER_SCAN_FAIL);
    EXPECT_EQ(score, 0);
}

} // namespace
