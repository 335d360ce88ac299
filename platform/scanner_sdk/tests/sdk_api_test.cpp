// The SDK's C interface over the simulated scanner: sessions, devices,
// capture records and the image export chain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <glib.h>

#include "scanner_sdk.h"
#include "test_images.h"

namespace {

namespace fs = std::filesystem;
using test_support::bmp8Bytes;
using test_support::pgmBytes;
using test_support::writeFile;

// Drives the SDK's C interface end to end. Each test gets a fresh session and its own image
// folder, named through the environment; it writes images there, opens a device and captures.
// captureImage runs the capture-then-export chain, checks the 248 x 292 frame and checks that the
// audit record frees exactly once. The tests cover device choice without a reader, the simulated
// scanner's order through its folder, argument refusals, session lifetime, events and cancels, and
// the capture delay. filled returns count copies of value.
std::vector<uint8_t> filled(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

class SdkApiTest : public ::testing::Test {
protected:
    // The reader variables are cleared so that no libfprint virtual reader is found, and the delay
    // is cleared so that captures are immediate unless a test sets it.
    void SetUp() override {
        ::unsetenv("FP_VIRTUAL_IMAGE"); // no real reader
        ::unsetenv("FP_VIRTUAL_DEVICE");
        ::unsetenv("KESTROM_SCANNER_DELAY_MS");
        // The process id and test name keep parallel runs and successive tests from sharing
        // images.
        folder_ = fs::temp_directory_path() /
                  ("fcc_sdk_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        ::setenv("KESTROM_SCANNER_IMAGES", folder_.c_str(), 1);
        // The images variable is already set here. The folder is examined when a device is opened,
        // as the event test shows: once it removes its only image, the next open is refused.
        ASSERT_EQ(NBioAPI_Init(&handle_), NBIO_OK);
        ASSERT_NE(handle_, 0u);
    }
    void TearDown() override {
        // The callback is cleared before Terminate because it is registered without a handle, and
        // it would otherwise point at a finished test's Reports object.
        NBioAPI_SetEventCallback(nullptr, nullptr);
        NBioAPI_Terminate(handle_);
        ::unsetenv("KESTROM_SCANNER_DELAY_MS");
        ::unsetenv("KESTROM_SCANNER_IMAGES");
        fs::remove_all(folder_);
    }

    // Captures and exports; the pixels of the frame, empty on failure.
    std::vector<uint8_t> captureImage(nbio_status_t &status, int32_t timeoutMs = 5000) {
        nbio_record_handle_t processed = 0;
        nbio_record_handle_t audit = 0;
        nbio_window_option_t option{};
        // The interface checks this length: a record of another size is refused, as in the
        // argument test.
        option.length = sizeof(option);
        // Capture yields two records, a processed one and an audit one; only the audit record can
        // be exported as an image.
        status = NBioAPI_Capture(handle_, NBIO_PURPOSE_VERIFY, &processed, timeoutMs, &audit, &option);
        if (status != NBIO_OK) {
            return {};
        }
        const nbio_export_input_t input{NBIO_EXPORT_FORM_HANDLE, &audit};
        nbio_export_image_t result{};
        status = NBioAPI_NBioBSPToImage(handle_, &input, &result);
        std::vector<uint8_t> pixels;
        if (status == NBIO_OK) {
            EXPECT_EQ(result.imageWidth, 248u);
            EXPECT_EQ(result.imageHeight, 292u);
            // The frame is read from the first sample of the first finger and copied out before
            // the record is freed below.
            const uint8_t *first = result.fingers->samples->pixels;
            pixels.assign(first, first + 248 * 292);
        }
        // The record is freed whether or not the export worked.
        EXPECT_EQ(NBioAPI_FreeFIRHandle(handle_, audit), NBIO_OK);
        // A second free is refused, so a freed handle cannot be used again.
        EXPECT_EQ(NBioAPI_FreeFIRHandle(handle_, audit), NBIO_ERROR_INVALID_HANDLE);
        return pixels;
    }

    fs::path folder_;
    nbio_handle_t handle_ = 0;
};

TEST_F(SdkApiTest, VersionSatisfiesTheBridge) {
    nbio_version_t version{};
    ASSERT_EQ(NBioAPI_GetVersion(handle_, &version), NBIO_OK);
    // Version 4.6000 or later passes: 4.5999 fails, while 5.0 passes whatever its minor.
    EXPECT_TRUE(version.major > 4 || (version.major == 4 && version.minor >= 6000));
    // handle_ + 1000 names no live session.
    EXPECT_EQ(NBioAPI_GetVersion(handle_ + 1000, &version), NBIO_ERROR_INVALID_HANDLE);
}

TEST_F(SdkApiTest, DeviceIdentifiersWithoutARealReader) {
    writeFile((folder_ / "a.pgm").string(), pgmBytes(248, 292, filled(248 * 292, 10)));
    // With the reader variables unset no reader is found, whereas 7 is not a known device id at
    // all, so it gets a different refusal.
    EXPECT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_READER), NBIO_ERROR_DEVICE_OPEN_FAIL);
    EXPECT_EQ(NBioAPI_GetOpenedDeviceID(handle_), NBIO_DEVICE_NONE);
    EXPECT_EQ(NBioAPI_OpenDevice(handle_, 7), NBIO_ERROR_INVALID_DEVICE_ID);
    // The automatic choice falls back to the simulated scanner because the folder holds a.pgm.
    EXPECT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_AUTO), NBIO_OK);
    EXPECT_EQ(NBioAPI_GetOpenedDeviceID(handle_), NBIO_DEVICE_SIMULATED);
    // Close must name the device that is open, so the reader id is refused here.
    EXPECT_EQ(NBioAPI_CloseDevice(handle_, NBIO_DEVICE_READER), NBIO_ERROR_INVALID_DEVICE_ID);
    EXPECT_EQ(NBioAPI_CloseDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_OK);
    EXPECT_EQ(NBioAPI_GetOpenedDeviceID(handle_), NBIO_DEVICE_NONE);
}

TEST_F(SdkApiTest, EmptyFolderOpensNoSimulatedScanner) {
    EXPECT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_ERROR_DEVICE_OPEN_FAIL);
    nbio_status_t status = NBIO_OK;
    // Capturing without an open device reports the same open failure.
    captureImage(status);
    EXPECT_EQ(status, NBIO_ERROR_DEVICE_OPEN_FAIL); // no device to capture with
}

// Files are written out of order. Captures go by name: a, b, then d, with the unreadable c skipped
// and notes.txt left out. The fourth capture wraps round to a.
TEST_F(SdkApiTest, SimulatedScannerCyclesThroughTheFolderByName) {
    writeFile((folder_ / "b.bmp").string(), bmp8Bytes(248, 292, filled(248 * 292, 20)));
    writeFile((folder_ / "a.pgm").string(), pgmBytes(248, 292, filled(248 * 292, 10)));
    writeFile((folder_ / "c.pgm").string(), {'P', '5', ' ', 'x'}); // unreadable: passed over
    writeFile((folder_ / "d.pgm").string(), pgmBytes(2, 1, {30, 40}));
    writeFile((folder_ / "notes.txt").string(), {'h', 'i'});
    ASSERT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_OK);

    std::vector<uint8_t> small(248 * 292, 255);
    // 246 / 2 = 123 and 291 / 2 = 145 by integer division, so the two pixels sit in row 145 at
    // columns 123 and 124.
    small[145 * 248 + 123] = 30; // offsets (248 - 2) / 2 and (292 - 1) / 2
    small[145 * 248 + 124] = 40;
    const std::vector<std::vector<uint8_t>> expected{filled(248 * 292, 10), filled(248 * 292, 20), small,
                                                     filled(248 * 292, 10)};
    for (size_t i = 0; i < expected.size(); ++i) {
        nbio_status_t status = NBIO_ERROR_FUNCTION_FAIL;
        EXPECT_EQ(captureImage(status), expected[i]) << i;
        EXPECT_EQ(status, NBIO_OK);
    }
}

TEST_F(SdkApiTest, BadCaptureAndExportArgumentsAreRefused) {
    writeFile((folder_ / "a.pgm").string(), pgmBytes(248, 292, filled(248 * 292, 10)));
    ASSERT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_OK);
    nbio_record_handle_t processed = 0;
    nbio_record_handle_t audit = 0;
    nbio_window_option_t option{};
    // 52 differs from sizeof(option), so the capture is refused before it starts.
    option.length = 52; // a record of another layout
    EXPECT_EQ(NBioAPI_Capture(handle_, 6, &processed, 0, &audit, &option), NBIO_ERROR_INVALID_PARAMETER);
    // The next call passes a null option and succeeds, so this refusal comes from the null audit
    // pointer.
    EXPECT_EQ(NBioAPI_Capture(handle_, 6, &processed, 0, nullptr, nullptr), NBIO_ERROR_INVALID_POINTER);
    ASSERT_EQ(NBioAPI_Capture(handle_, 6, &processed, 0, &audit, nullptr), NBIO_OK);

    nbio_export_image_t result{};
    // Form 1 is not the handle form.
    const nbio_export_input_t wrongForm{1, &audit};
    const nbio_export_input_t noData{NBIO_EXPORT_FORM_HANDLE, nullptr};
    const nbio_export_input_t processedRecord{NBIO_EXPORT_FORM_HANDLE, &processed};
    const nbio_record_handle_t unknown = 9999;
    const nbio_export_input_t unknownRecord{NBIO_EXPORT_FORM_HANDLE, &unknown};
    EXPECT_EQ(NBioAPI_NBioBSPToImage(handle_, &wrongForm, &result), NBIO_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NBioAPI_NBioBSPToImage(handle_, &noData, &result), NBIO_ERROR_INVALID_POINTER);
    // Only the audit record exports; the processed record is refused.
    EXPECT_EQ(NBioAPI_NBioBSPToImage(handle_, &processedRecord, &result), NBIO_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NBioAPI_NBioBSPToImage(handle_, &unknownRecord, &result), NBIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(NBioAPI_NBioBSPToImage(handle_, nullptr, &result), NBIO_ERROR_INVALID_POINTER);
    // None of the refusals wrote into result.
    EXPECT_EQ(result.fingers, nullptr);
}

TEST_F(SdkApiTest, TerminatedSessionIsGone) {
    nbio_handle_t other = 0;
    ASSERT_EQ(NBioAPI_Init(&other), NBIO_OK);
    // Sessions get distinct handles, and terminating one leaves handle_ untouched for TearDown.
    EXPECT_NE(other, handle_);
    EXPECT_EQ(NBioAPI_Terminate(other), NBIO_OK);
    // Once terminated, a handle is refused for every later call.
    EXPECT_EQ(NBioAPI_Terminate(other), NBIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(NBioAPI_OpenDevice(other, NBIO_DEVICE_SIMULATED), NBIO_ERROR_INVALID_HANDLE);
    EXPECT_EQ(NBioAPI_Init(nullptr), NBIO_ERROR_INVALID_POINTER);
}

// What reaches the event callback, and cancels it makes.
struct Reports {
    std::vector<std::pair<uint32_t, std::string>> events;
    nbio_handle_t handle = 0;
    bool cancelOnStart = false;

    // The function is static so that it fits the C callback; data is the Reports passed when the
    // callback was registered. A cancel issued from inside the callback reaches the capture that
    // raised the event.
    static void record(nbio_handle_t handle, uint32_t event, const char *text, void *data) {
        auto *reports = static_cast<Reports *>(data);
        reports->handle = handle;
        reports->events.emplace_back(event, text);
        if (event == NBIO_EVENT_CAPTURE_STARTED && reports->cancelOnStart) {
            NBioAPI_CancelCapture(handle);
        }
    }
};

TEST_F(SdkApiTest, EventsNameTheDeviceAndFrameEachCapture) {
    writeFile((folder_ / "a.pgm").string(), pgmBytes(248, 292, filled(248 * 292, 10)));
    Reports reports;
    // The callback is registered before the open so that the device-opened event is recorded too.
    NBioAPI_SetEventCallback(&Reports::record, &reports);
    ASSERT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_AUTO), NBIO_OK);
    nbio_status_t status = NBIO_ERROR_FUNCTION_FAIL;
    captureImage(status);
    EXPECT_EQ(status, NBIO_OK);
    EXPECT_EQ(reports.handle, handle_);
    using Events = std::vector<std::pair<uint32_t, std::string>>;
    // The opened event names the folder; the capture events carry empty text.
    EXPECT_EQ(reports.events, (Events{{NBIO_EVENT_DEVICE_OPENED, "simulated scanner (images from " + folder_.string() + ")"},
                                      {NBIO_EVENT_CAPTURE_STARTED, ""},
                                      {NBIO_EVENT_CAPTURE_ENDED, ""}}));

    // A cancel from the callback as the capture starts ends it at once.
    reports.events.clear();
    reports.cancelOnStart = true;
    // The ended event still fires last, and no pixels come back.
    EXPECT_TRUE(captureImage(status).empty());
    EXPECT_EQ(status, NBIO_ERROR_USER_CANCEL);
    EXPECT_EQ(reports.events.back().first, NBIO_EVENT_CAPTURE_ENDED);

    // The refusal of an empty folder names it.
    fs::remove(folder_ / "a.pgm");
    reports.events.clear();
    // The open now finds the folder empty, since a.pgm was removed above.
    EXPECT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_ERROR_DEVICE_OPEN_FAIL);
    EXPECT_EQ(reports.events, (Events{{NBIO_EVENT_DEVICE_REFUSED, "simulated scanner: no PGM or BMP image in " + folder_.string()}}));
}

// Each firing bumps the counter; G_SOURCE_CONTINUE keeps the timer repeating until it is removed.
gboolean countTick(gpointer data) {
    ++*static_cast<int *>(data);
    return G_SOURCE_CONTINUE;
}

struct DelayCase {
    const char *delay;
    int32_t timeoutMs;
    nbio_status_t status;
    int minimumTicks; // of a 10 ms timer on the main context during the capture
};

class SimulatedDelayTest : public SdkApiTest, public ::testing::WithParamInterface<DelayCase> {};

// The delay holds the capture while the caller's main context runs on; a
// shorter time-out ends it as a time-out, and a value that is not a number
// is no delay.
TEST_P(SimulatedDelayTest, HoldsTheCaptureWhileTheMainContextRuns) {
    // The timer runs on the default main context, so ticks only grow if the capture keeps
    // iterating that context while it waits. A 300 ms hold at 10 ms per tick leaves ample room
    // above the 5 required.
    const DelayCase &c = GetParam();
    writeFile((folder_ / "a.pgm").string(), pgmBytes(248, 292, filled(248 * 292, 10)));
    ::setenv("KESTROM_SCANNER_DELAY_MS", c.delay, 1);
    ASSERT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_OK);
    int ticks = 0;
    const guint timer = g_timeout_add(10, &countTick, &ticks);
    nbio_status_t status = NBIO_ERROR_FUNCTION_FAIL;
    const std::vector<uint8_t> pixels = captureImage(status, c.timeoutMs);
    // The timer is removed before ticks is read, and before it leaves scope, because the source
    // holds a pointer to it.
    g_source_remove(timer);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(pixels.empty(), c.status != NBIO_OK);
    EXPECT_GE(ticks, c.minimumTicks);
}

// Cases "12x" and "-50" expect a normal capture with no minimum tick count, the same as "0".
INSTANTIATE_TEST_SUITE_P(Delays, SimulatedDelayTest,
                         ::testing::Values(DelayCase{"300", 5000, NBIO_OK, 5},
                                           DelayCase{"5000", 200, NBIO_ERROR_CAPTURE_TIMEOUT, 5},
                                           DelayCase{"0", 5000, NBIO_OK, 0},
                                           DelayCase{"12x", 5000, NBIO_OK, 0},
                                           DelayCase{"-50", 5000, NBIO_OK, 0}));

TEST_F(SdkApiTest, CancelFromAnotherThreadEndsADelayedCapture) {
    writeFile((folder_ / "a.pgm").string(), pgmBytes(248, 292, filled(248 * 292, 10)));
    ::setenv("KESTROM_SCANNER_DELAY_MS", "20000", 1);
    ASSERT_EQ(NBioAPI_OpenDevice(handle_, NBIO_DEVICE_SIMULATED), NBIO_OK);
    // The thread captures this so that it can read handle_ from the other thread.
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        NBioAPI_CancelCapture(handle_);
    });
    nbio_status_t status = NBIO_OK;
    EXPECT_TRUE(captureImage(status, 0).empty());
    EXPECT_EQ(status, NBIO_ERROR_USER_CANCEL);
    // The thread must be joined before it is destroyed; destroying a joinable std::thread calls
    // std::terminate.
    canceller.join();
}

} // namespace
