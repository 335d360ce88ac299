// The scanner session against the scripted SDK: which calls, in which order,
// and what reaches the caller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "device.h"
#include "kestrom.h"
#include "sdk_double.h"

namespace {

using Calls = std::vector<std::string>;

// Each test starts from an empty script and log. Afterwards, the double must not have seen any
// handle other than the one its Init gave out.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { sdk_double::reset(); }
    void TearDown() override { EXPECT_FALSE(sdk_double::log().wrongHandle); }

    static sdk_double::Script &script() { return sdk_double::script(); }
    static const Calls &calls() { return sdk_double::log().calls; }

    // A session opened successfully, with an empty log.
    void openSession() {
        ASSERT_EQ(kestrom::openDevice(handle_), 0);
        // The log is cleared after the open, so each test's expected calls begin with its own
        // steps.
        sdk_double::log().calls.clear();
    }

    // Filled in by openDevice. A value of 0 means no session, as the close tests show.
    nbio_handle_t handle_ = 0;
};

struct VersionCase {
    uint32_t major;
    uint32_t minor;
    int32_t status;
};

class DeviceVersionTest : public DeviceTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(DeviceVersionTest, OpensOnlyFromVersion4Point6000) {
    // Versions from 4.6000 up open the device. The major part decides first, so 5.0 and
    // 0xFFFFFFFF.0 pass, while 4.5999 and 3.9999 get 257.
    script().version = {GetParam().major, GetParam().minor};
    EXPECT_EQ(kestrom::openDevice(handle_), GetParam().status);
    // Even a refused version leaves the SDK handle in place, and GetOpenedDeviceID is still asked.
    EXPECT_EQ(handle_, sdk_double::kHandle);
    const Calls refused{"Init", "GetVersion", "GetOpenedDeviceID"};
    const Calls opened{"Init", "GetVersion", "OpenDevice 4", "GetOpenedDeviceID"};
    EXPECT_EQ(calls(), GetParam().status == 0 ? opened : refused);
}

INSTANTIATE_TEST_SUITE_P(Versions, DeviceVersionTest,
                         ::testing::Values(VersionCase{4, 5999, 257}, VersionCase{4, 6000, 0},
                                           VersionCase{5, 0, 0}, VersionCase{3, 9999, 257},
                                           VersionCase{0, 0, 257}, VersionCase{0xFFFFFFFFu, 0, 0}));

TEST_F(DeviceTest, UnreadableVersionIsRefused) {
    // A failed version query is refused with 257, whatever version the double would have written.
    script().versionStatus = NBIO_ERROR_FUNCTION_FAIL;
    script().version = {9, 9}; // would pass, but the call failed
    EXPECT_EQ(kestrom::openDevice(handle_), 257);
    EXPECT_EQ(calls(), (Calls{"Init", "GetVersion", "GetOpenedDeviceID"}));
}

TEST_F(DeviceTest, FallsBackFromReaderToAutomatic) {
    // Only reader 4 fails, so the automatic id 255 is tried next and the open succeeds.
    script().openResults[4] = NBIO_ERROR_DEVICE_OPEN_FAIL;
    EXPECT_EQ(kestrom::openDevice(handle_), 0);
    EXPECT_EQ(calls(), (Calls{"Init", "GetVersion", "OpenDevice 4", "OpenDevice 255", "GetOpenedDeviceID"}));
}

TEST_F(DeviceTest, FailedOpenReportsTheLastStatusAndKeepsTheSession) {
    script().openResults[4] = NBIO_ERROR_DEVICE_OPEN_FAIL;
    script().openResults[255] = NBIO_ERROR_INVALID_DEVICE_ID;
    // Both ids fail, and the status of the last one tried (255) comes back as 258.
    EXPECT_EQ(kestrom::openDevice(handle_), 258);
    EXPECT_EQ(handle_, sdk_double::kHandle);

    // The session exists, so a scan reaches the SDK and gets its error.
    script().captureStatus = NBIO_ERROR_DEVICE_OPEN_FAIL;
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 9);
    // The capture's own status comes back as the scan result; the failed open does not stop the
    // scan from reaching the SDK.
    EXPECT_EQ(kestrom::scanImage(handle_, image.data(), 5000), 257);
    EXPECT_EQ(calls().back(), "Capture");
    EXPECT_EQ(kestrom::closeDevice(handle_), 0);
}

TEST_F(DeviceTest, OpenByIdOpensOnlyThatDeviceAfterTheVersionCheck) {
    script().openResults[4] = NBIO_ERROR_INVALID_DEVICE_ID;
    // Opening by id tries only the given id: a failure of 4 does not fall back to 255.
    EXPECT_EQ(kestrom::openDeviceById(handle_, 4), 258);
    EXPECT_EQ(calls(), (Calls{"Init", "GetVersion", "OpenDevice 4", "GetOpenedDeviceID"}));
    EXPECT_EQ(handle_, sdk_double::kHandle);

    // A session still open is ended before the new one starts.
    script().version = {4, 5999};
    EXPECT_EQ(kestrom::openDeviceById(handle_, 2), 257);
    // Ending a session runs CloseDevice on the open id, then OpenDevice 2, CloseDevice 2 and
    // Terminate, before the new Init. The refused version then skips OpenDevice.
    EXPECT_EQ(calls(), (Calls{"Init", "GetVersion", "OpenDevice 4", "GetOpenedDeviceID", "CloseDevice 4",
                              "OpenDevice 2", "CloseDevice 2", "Terminate", "Init", "GetVersion",
                              "GetOpenedDeviceID"}));
}

TEST_F(DeviceTest, ScanAndCloseWithoutSessionCallNothing) {
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 9);
    // With handle 0, the scan gives 231 and the close gives 4 without touching the SDK.
    EXPECT_EQ(kestrom::scanImage(handle_, image.data(), 5000), 231);
    EXPECT_EQ(kestrom::closeDevice(handle_), 4);
    EXPECT_TRUE(calls().empty());
}

TEST_F(DeviceTest, CloseTwiceGivesSuccessThenFail) {
    openSession();
    EXPECT_EQ(kestrom::closeDevice(handle_), 0);
    // A successful close zeroes the caller's handle, so the second close finds no session and logs
    // nothing more.
    EXPECT_EQ(handle_, 0u);
    EXPECT_EQ(calls(), (Calls{"CloseDevice 4", "OpenDevice 2", "CloseDevice 2", "Terminate"}));
    EXPECT_EQ(kestrom::closeDevice(handle_), 4);
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(DeviceTest, OpenAgainEndsTheOpenSessionFirst) {
    openSession();
    EXPECT_EQ(kestrom::openDevice(handle_), 0);
    // The same end-of-session sequence runs before the second Init.
    EXPECT_EQ(calls(), (Calls{"CloseDevice 4", "OpenDevice 2", "CloseDevice 2", "Terminate", "Init", "GetVersion",
                              "OpenDevice 4", "GetOpenedDeviceID"}));
}

TEST_F(DeviceTest, ScanCopiesTheExportedImage) {
    openSession();
    script().pixels.resize(KESTROM_SCAN_BYTES);
    for (size_t i = 0; i < script().pixels.size(); ++i) {
        // Adding the row number i / 248 makes neighbouring rows differ, so a copy from a wrong
        // offset shows.
        script().pixels[i] = static_cast<uint8_t>(i * 7 + i / 248);
    }
    // Sixteen extra bytes of 9 catch any write past the 248 x 292 image.
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES + 16, 9);
    // A timeout of -1 is passed to Capture unchanged, as the log check below shows.
    EXPECT_EQ(kestrom::scanImage(handle_, image.data(), -1), 0);
    EXPECT_TRUE(std::equal(script().pixels.begin(), script().pixels.end(), image.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + KESTROM_SCAN_BYTES, image.end(), [](uint8_t v) { return v == 9; }));

    const auto &log = sdk_double::log();
    EXPECT_EQ(calls(), (Calls{"Capture", "NBioBSPToImage", "FreeFIRHandle 12"}));
    // Capture is asked with purpose 6 and a window option carrying its own struct length, style 1
    // and no parent window. The export then reads the audit record by handle.
    EXPECT_EQ(log.purpose, 6);
    EXPECT_EQ(log.timeout, -1);
    EXPECT_EQ(log.option.length, sizeof(nbio_window_option_t));
    EXPECT_EQ(log.option.windowStyle, 1u);
    EXPECT_EQ(log.option.parentWindow, nullptr);
    EXPECT_EQ(log.exportForm, NBIO_EXPORT_FORM_HANDLE);
    EXPECT_EQ(log.exportedRecord, sdk_double::kAuditRecord);
}

TEST_F(DeviceTest, FailedCaptureIsReturnedUnchangedAndWritesNothing) {
    openSession();
    // Each failing capture status is returned as it is; no export runs and no record is released.
    for (const nbio_status_t status : {513u, 515u, 516u, 1u}) {
        sdk_double::log().calls.clear();
        script().captureStatus = status;
        std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 9);
        EXPECT_EQ(kestrom::scanImage(handle_, image.data(), 5000), static_cast<int32_t>(status));
        EXPECT_EQ(calls(), (Calls{"Capture"}));
        EXPECT_EQ(std::count(image.begin(), image.end(), 9), KESTROM_SCAN_BYTES);
    }
}

struct ExportCase {
    const char *name;
    nbio_status_t exportStatus;
    uint32_t width;
    uint32_t height;
    // When set, the double reports the scripted sizes but hands back a null samples pointer.
    bool brokenChain;
    int32_t status;
};

class DeviceExportTest : public DeviceTest, public ::testing::WithParamInterface<ExportCase> {};

// Whatever the export gives, an image that is not exactly 248 x 292 is never
// copied, and the record is released.
TEST_P(DeviceExportTest, BadExportWritesNothingAndReleasesTheRecord) {
    openSession();
    const ExportCase &c = GetParam();
    script().exportStatus = c.exportStatus;
    script().width = c.width;
    script().height = c.height;
    script().brokenChain = c.brokenChain;
    // The pixels hold exactly width * height bytes, so only the reported sizes can tell the scan
    // whether 248 x 292 bytes may be read.
    script().pixels.assign(static_cast<size_t>(c.width) * c.height, 1); // exactly what it reports
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 9);
    EXPECT_EQ(kestrom::scanImage(handle_, image.data(), 5000), c.status);
    // Every case, a failed export included, still ends with the record being released.
    EXPECT_EQ(calls(), (Calls{"Capture", "NBioBSPToImage", "FreeFIRHandle 12"}));
    EXPECT_EQ(std::count(image.begin(), image.end(), 9), KESTROM_SCAN_BYTES);
}

// An export error status comes back unchanged. Any size other than exactly 248 x 292 (including
// swapped or zero sides) and a null samples pointer give 4.
INSTANTIATE_TEST_SUITE_P(
    Exports, DeviceExportTest,
    ::testing::Values(ExportCase{"ExportFails", 4, 248, 292, false, 4},
                      ExportCase{"InvalidHandle", 1, 248, 292, false, 1},
                      ExportCase{"NarrowerImage", 0, 247, 292, false, 4},
                      ExportCase{"TallerImage", 0, 248, 293, false, 4},
                      ExportCase{"SwappedSides", 0, 292, 248, false, 4},
                      ExportCase{"EmptyImage", 0, 0, 0, false, 4},
                      ExportCase{"BrokenPointerChain", 0, 248, 292, true, 4}),
    [](const auto &info) { return std::string(info.param.name); });

struct ChoiceCase {
    const char *value; // of KESTROM_SCANNER; null = unset
    bool readerOpens;
    int32_t status;
    std::vector<std::string> opened; // the OpenDevice calls
};

class DeviceChoiceTest : public DeviceTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DeviceChoiceTest, OpensWhatTheChoiceNames) {
    const ChoiceCase &c = GetParam();
    // Reader 4 fails unless the case says it opens, so the automatic choice shows its fallback to
    // 255.
    if (!c.readerOpens) {
        script().openResults[4] = NBIO_ERROR_DEVICE_OPEN_FAIL;
    }
    EXPECT_EQ(kestrom::openDevice(handle_, kestrom::parseDeviceChoice(c.value)), c.status);
    EXPECT_EQ(handle_, sdk_double::kHandle); // the session exists whatever the outcome
    Calls expected{"Init", "GetVersion"};
    expected.insert(expected.end(), c.opened.begin(), c.opened.end());
    expected.push_back("GetOpenedDeviceID");
    EXPECT_EQ(calls(), expected);
}

// An unset value or "auto" tries 4 and then 255, "reader" tries only 4, and "simulated" only 2. An
// empty string opens 4 and stops there when that succeeds. Matching is exact, so "Reader", "auto "
// with its space, and "4" open nothing and give 258.
INSTANTIATE_TEST_SUITE_P(
    Choices, DeviceChoiceTest,
    ::testing::Values(ChoiceCase{nullptr, false, 0, {"OpenDevice 4", "OpenDevice 255"}},
                      ChoiceCase{"", true, 0, {"OpenDevice 4"}},
                      ChoiceCase{"auto", false, 0, {"OpenDevice 4", "OpenDevice 255"}},
                      ChoiceCase{"reader", true, 0, {"OpenDevice 4"}},
                      ChoiceCase{"reader", false, 257, {"OpenDevice 4"}},
                      ChoiceCase{"simulated", false, 0, {"OpenDevice 2"}},
                      ChoiceCase{"Reader", true, 258, {}},
                      ChoiceCase{"auto ", true, 258, {}},
                      ChoiceCase{"4", true, 258, {}}));

// A device call that finds the session in use, whether from the same thread
// (a dialog's event dispatched while the scan waits) or from another one,
// returns DEVICE_BUSY at once and leaves the session as it was.
TEST_F(DeviceTest, CallsDuringAScanFindTheSessionBusy) {
    // The session object is used directly, so the callbacks can reach it without going through the
    // handle functions.
    kestrom::ScannerSession session;
    ASSERT_EQ(session.open(kestrom::DeviceChoice::Automatic), 0);
    std::vector<int32_t> sameThread;
    int32_t otherThread[3]{};
    std::vector<uint8_t> other(KESTROM_SCAN_BYTES, 9);
    // Runs inside the double's Capture, while the scan holds the session.
    script().duringCapture = [&] {
        sameThread = {session.open(kestrom::DeviceChoice::Automatic), session.close(), session.scan(other.data(), 100)};
        // Joining at once keeps the other thread's calls inside the capture.
        std::thread([&] {
            otherThread[0] = session.open(kestrom::DeviceChoice::Automatic);
            otherThread[1] = session.close();
            otherThread[2] = session.scan(other.data(), 100);
        }).join();
    };
    script().pixels.assign(KESTROM_SCAN_BYTES, 3);
    sdk_double::log().calls.clear();
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 9);
    EXPECT_EQ(session.scan(image.data(), 5000), 0);
    EXPECT_EQ(sameThread, (std::vector<int32_t>{KESTROM_DEVICE_BUSY, KESTROM_DEVICE_BUSY, KESTROM_DEVICE_BUSY}));
    EXPECT_THAT(otherThread, ::testing::Each(KESTROM_DEVICE_BUSY));
    // The busy calls leave no trace in the SDK log, and the other buffer stays untouched.
    EXPECT_EQ(calls(), (Calls{"Capture", "NBioBSPToImage", "FreeFIRHandle 12"}));
    EXPECT_EQ(std::count(other.begin(), other.end(), 9), KESTROM_SCAN_BYTES);

    script().duringCapture = nullptr;
    EXPECT_EQ(session.close(), 0);
    // The session ended with the first close, so the second close reports KESTROM_FUNCTION_FAIL.
    EXPECT_EQ(session.close(), KESTROM_FUNCTION_FAIL);
}

TEST_F(DeviceTest, ScanIntoNoBufferIsRefusedBeforeCapture) {
    openSession();
    // A null buffer gives 4 before Capture is called, so no record is ever created.
    EXPECT_EQ(kestrom::scanImage(handle_, nullptr, 5000), 4);
    EXPECT_TRUE(calls().empty());
}

} // namespace
