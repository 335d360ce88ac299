// Real-reader capture on Windows through the Windows Biometric Framework,
// driven by the stand-in winbio.dll (built beside this program and put into
// the system folder by these tests: Wine has no biometric service).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scanner_sdk.h"
#include "session.h"
#include "test_images.h"
#include "winbio_reader.h"

namespace {

namespace fs = std::filesystem;
using scanner_sdk::GreyImage;
using scanner_sdk::WinBioReader;

// Tests the Windows reader class against a winbio.dll that the suite copies into the system
// folder, with the image file, resolution, rejects, delay and faults set through environment
// variables. Each test writes a 300 x 340 finger-like PGM to the temporary folder and expects
// captures to equal the shared frame conversion of that image. EventLog records what its sink
// receives, and texts returns the texts of one kind in arrival order.
struct EventLog {
    std::vector<std::pair<uint32_t, std::string>> events;
    // The sink captures this, so the log must outlive every capture given the sink.
    scanner_sdk::EventSink sink() {
        return [this](uint32_t kind, const std::string &text) { events.emplace_back(kind, text); };
    }
    std::vector<std::string> texts(uint32_t kind) const {
        std::vector<std::string> found;
        for (const auto &[k, text] : events) {
            if (k == kind) {
                found.push_back(text);
            }
        }
        return found;
    }
};

fs::path programFolder() {
    wchar_t path[MAX_PATH];
    // A null module gives the path of the running program.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

fs::path systemWinbio() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return fs::path(folder) / L"winbio.dll";
}

void setVariable(const char *name, const std::string &value) {
    // SetEnvironmentVariableA with a null value deletes the variable, so an empty string here
    // unsets it.
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

class WinBioReaderTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The copy is made once per suite and overwrites any earlier copy.
        fs::copy_file(programFolder() / L"winbio.dll", systemWinbio(), fs::copy_options::overwrite_existing);
    }
    void SetUp() override {
        // The behaviour variables are cleared so that each test starts from the defaults.
        for (const char *name : {"FCC_WINBIO_RESOLUTION", "FCC_WINBIO_REJECTS", "FCC_WINBIO_DELAY_MS",
                                 "FCC_WINBIO_FAULT"}) {
            setVariable(name, "");
        }
        // image_ is kept to compute the expected frames.
        image_ = GreyImage{300, 340, test_support::fingerLike(300, 340)};
        file_ = (fs::temp_directory_path() / L"fcc-winbio-finger.pgm").string();
        test_support::writeFile(file_, test_support::pgmBytes(image_.width, image_.height, image_.pixels));
        setVariable("FCC_WINBIO_IMAGE", file_);
    }
    void TearDown() override { fs::remove(file_); }

    // Opens the reader, which must be there.
    std::unique_ptr<scanner_sdk::CaptureSource> openReader() {
        scanner_sdk::ReaderSearch search = WinBioReader::open();
        // If no reader is found, the refusal text is printed with the failure.
        EXPECT_NE(search.reader, nullptr) << search.refusal;
        return std::move(search.reader);
    }

    GreyImage image_;
    std::string file_;
    EventLog log_;
};

TEST_F(WinBioReaderTest, CapturesAtEachResolutionAsTheShared500DpiCodeFramesIt) {
    struct Case {
        const char *resolution;
        double pixelsPerMm;
    };
    // "197/cm" gives the density per centimetre, 19.7 px/mm, and the dpi cases divide by 25.4 mm
    // per inch.
    for (const Case &c : {Case{"500", 500 / 25.4}, Case{"508", 508 / 25.4}, Case{"1000", 1000 / 25.4},
                          Case{"197/cm", 19.7}}) {
        SCOPED_TRACE(c.resolution);
        setVariable("FCC_WINBIO_RESOLUTION", c.resolution);
        auto reader = openReader();
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->description(), "reader \"Stand-in fingerprint unit\" (Windows Biometric Framework, unit 1)");
        GreyImage captured;
        ASSERT_EQ(reader->capture(5000, captured, log_.sink()), NBIO_OK);
        // The reader's frame must equal the shared conversion at that density, pixel for pixel.
        EXPECT_EQ(captured.pixels, scanner_sdk::toScannerFrame(image_, c.pixelsPerMm).pixels);
    }
}

TEST_F(WinBioReaderTest, RejectedCapturesAreRetriedWithTheReason) {
    // Ten reject codes are given; each must surface as one retry event, in order, with its reason,
    // and the capture still succeeds afterwards.
    setVariable("FCC_WINBIO_REJECTS", "1,2,3,4,5,6,7,8,9,10");
    auto reader = openReader();
    ASSERT_NE(reader, nullptr);
    GreyImage captured;
    ASSERT_EQ(reader->capture(20000, captured, log_.sink()), NBIO_OK);
    EXPECT_EQ(log_.texts(NBIO_EVENT_RETRY),
              (std::vector<std::string>{"too high", "too low", "too far left", "too far right", "too fast", "too slow",
                                        "poor quality", "skewed", "too short", "the swipes could not be merged"}));
    // With the resolution variable unset, 500 dpi is expected.
    EXPECT_EQ(captured.pixels, scanner_sdk::toScannerFrame(image_, 500 / 25.4).pixels);
}

TEST_F(WinBioReaderTest, TheTimeOutAndACancelEndACaptureUnderWay) {
    // A 600000 ms delay outlasts both the 300 ms time-out and the wait for the cancel.
    setVariable("FCC_WINBIO_DELAY_MS", "600000");
    auto reader = openReader();
    ASSERT_NE(reader, nullptr);
    GreyImage captured;
    EXPECT_EQ(reader->capture(300, captured, log_.sink()), NBIO_ERROR_CAPTURE_TIMEOUT);
    // A cancel from another thread once the capture can be cancelled.
    std::thread canceller;
    // The cancel runs on a new thread started from the capture-started event. The thread is joined
    // only after capture returns.
    const nbio_status_t status = reader->capture(0, captured, [&](uint32_t kind, const std::string &) {
        if (kind == NBIO_EVENT_CAPTURE_STARTED) {
            canceller = std::thread([&reader] { reader->cancel(); });
        }
    });
    canceller.join();
    EXPECT_EQ(status, NBIO_ERROR_USER_CANCEL);
    EXPECT_TRUE(captured.pixels.empty());
    // The reader still captures afterwards.
    setVariable("FCC_WINBIO_DELAY_MS", "");
    // Clearing the delay lets the same reader capture normally after both interruptions.
    EXPECT_EQ(reader->capture(5000, captured, log_.sink()), NBIO_OK);
}

TEST_F(WinBioReaderTest, FailuresNameTheirCause) {
    struct Case {
        const char *fault;
        bool opens;
        const char *reason;
    };
    // The first two faults stop the open itself; the other three let it open and then fail the
    // capture with one failure event naming the cause.
    for (const Case &c : {Case{"service-stopped", false, "the Windows Biometric Service is not running"},
                          Case{"open-denied", false, "access denied (raw capture on Windows needs a program run as "
                                                     "administrator or as a service account)"},
                          Case{"capture-denied", true, "access denied"},
                          Case{"no-raw", true, "the unit cannot deliver raw images"},
                          Case{"malformed", true, "delivered an unreadable sample: the record's data block lies "
                                                  "outside the sample"}}) {
        SCOPED_TRACE(c.fault);
        setVariable("FCC_WINBIO_FAULT", c.fault);
        log_.events.clear();
        scanner_sdk::ReaderSearch search = WinBioReader::open();
        // Even a refused open reports a reader as attached in these cases.
        EXPECT_TRUE(search.attached);
        if (!c.opens) {
            EXPECT_EQ(search.reader, nullptr);
            EXPECT_NE(search.refusal.find(c.reason), std::string::npos) << search.refusal;
            continue;
        }
        ASSERT_NE(search.reader, nullptr) << search.refusal;
        GreyImage captured;
        EXPECT_EQ(search.reader->capture(5000, captured, log_.sink()), NBIO_ERROR_FUNCTION_FAIL);
        EXPECT_TRUE(captured.pixels.empty());
        const std::vector<std::string> failed = log_.texts(NBIO_EVENT_CAPTURE_FAILED);
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_NE(failed[0].find(c.reason), std::string::npos) << failed[0];
    }
}

TEST_F(WinBioReaderTest, DeviceChoiceWithoutAUnitOrWithoutTheSystemsWinbio) {
    // No unit: no reader attached, so the automatic choice takes the
    // simulated scanner, as on Linux; device 4 is refused.
    setVariable("FCC_WINBIO_IMAGE", "");
    scanner_sdk::ReaderSearch search = WinBioReader::open();
    EXPECT_EQ(search.reader, nullptr);
    EXPECT_FALSE(search.attached);
    EXPECT_NE(search.refusal.find("no reader attached"), std::string::npos) << search.refusal;
    scanner_sdk::Session session(log_.sink());
    // A session given only the event sink refuses the reader device.
    EXPECT_EQ(session.openDevice(NBIO_DEVICE_READER), NBIO_ERROR_DEVICE_OPEN_FAIL);
    // The stand-in beside this program is never loaded: only the system
    // folder's winbio.dll is.
    fs::remove(systemWinbio());
    setVariable("FCC_WINBIO_IMAGE", file_);
    search = WinBioReader::open();
    // The system copy is put back right after the open, before the checks, so that later tests
    // find it again.
    fs::copy_file(programFolder() / L"winbio.dll", systemWinbio(), fs::copy_options::overwrite_existing);
    EXPECT_EQ(search.reader, nullptr);
    EXPECT_FALSE(search.attached);
    EXPECT_NE(search.refusal.find("winbio.dll not in the system folder"), std::string::npos) << search.refusal;
}

} // namespace
