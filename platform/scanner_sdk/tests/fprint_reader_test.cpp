// Real-reader capture through libfprint, driven by its virtual readers: the
// image reader (FP_VIRTUAL_IMAGE) and one that cannot deliver images
// (FP_VIRTUAL_DEVICE).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "fprint_reader.h"
#include "session.h"
#include "test_images.h"
#include "virtual_image_feeder.h"

namespace {

using namespace std::chrono_literals;
using scanner_sdk::FprintReader;
using scanner_sdk::GreyImage;
using test_support::fingerLike;
using test_support::VirtualImageFeeder;
using test_support::VirtualReaderSocket;

struct Event {
    uint32_t kind;
    std::string text;
};

// Events of a capture or session, in order.
struct EventLog {
    std::vector<Event> events;
    scanner_sdk::EventSink sink() {
        return [this](uint32_t kind, const std::string &text) { events.push_back({kind, text}); };
    }
    std::vector<std::string> texts(uint32_t kind) const {
        std::vector<std::string> found;
        for (const Event &event : events) {
            if (event.kind == kind) {
                found.push_back(event.text);
            }
        }
        return found;
    }
};

// Counts GLib criticals and warnings of any library while it lives.
class GLibComplaints {
public:
    GLibComplaints() { previous_ = g_log_set_default_handler(&GLibComplaints::handle, this); }
    ~GLibComplaints() { g_log_set_default_handler(previous_, nullptr); }
    int count() const { return count_; }

private:
    static void handle(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data) {
        if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
            ++static_cast<GLibComplaints *>(data)->count_;
        }
        g_log_default_handler(domain, level, message, nullptr);
    }
    GLogFunc previous_ = nullptr;
    int count_ = 0;
};

// No reader settings of the environment reach a test unless it sets them.
class FprintReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("FP_VIRTUAL_IMAGE");
        ::unsetenv("FP_VIRTUAL_DEVICE");
        folder_ = ::testing::TempDir() + "fcc_sim_" + std::to_string(::getpid());
        std::filesystem::create_directories(folder_);
        test_support::writeFile(folder_ + "/a.pgm", test_support::pgmBytes(2, 2, {1, 2, 3, 4}));
        ::setenv("KESTROM_SCANNER_IMAGES", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTROM_SCANNER_IMAGES");
        std::filesystem::remove_all(folder_);
    }
    std::string folder_;
};

enum class Attached { Nothing, ImageReader, NonImagingReader, BrokenReader };

struct ChoiceCase {
    const char *name;
    Attached attached;
    nbio_device_id_t requested;
    nbio_status_t status;
    nbio_device_id_t opened;
    const char *reported; // part of the opened or refused event's text
};

class DeviceChoiceTest : public FprintReaderTest, public ::testing::WithParamInterface<ChoiceCase> {};

// The automatic choice takes the simulated scanner only when no reader of
// any kind is attached; a reader it cannot use fails the opening with a
// reason that names it, never the folder's images.
TEST_P(DeviceChoiceTest, OpensTheDeviceTheRuleAllows) {
    const ChoiceCase &c = GetParam();
    std::optional<VirtualReaderSocket> socket;
    if (c.attached == Attached::ImageReader) {
        socket.emplace("FP_VIRTUAL_IMAGE");
    } else if (c.attached == Attached::NonImagingReader) {
        socket.emplace("FP_VIRTUAL_DEVICE");
    } else if (c.attached == Attached::BrokenReader) {
        ::setenv("FP_VIRTUAL_IMAGE", "/nonexistent-fcc-folder/reader.sock", 1); // listed, cannot open
    }
    EventLog log;
    scanner_sdk::Session session(log.sink());
    EXPECT_EQ(session.openDevice(c.requested), c.status);
    EXPECT_EQ(session.openedDeviceId(), c.opened);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, c.status == NBIO_OK ? NBIO_EVENT_DEVICE_OPENED : NBIO_EVENT_DEVICE_REFUSED);
    EXPECT_NE(log.events[0].text.find(c.reported), std::string::npos) << log.events[0].text;
    ::unsetenv("FP_VIRTUAL_IMAGE");
}

constexpr nbio_status_t kOk = NBIO_OK;
constexpr nbio_status_t kFail = NBIO_ERROR_DEVICE_OPEN_FAIL;
constexpr nbio_device_id_t kNone = NBIO_DEVICE_NONE;
constexpr nbio_device_id_t kSim = NBIO_DEVICE_SIMULATED;
constexpr nbio_device_id_t kReader = NBIO_DEVICE_READER;
constexpr nbio_device_id_t kAuto = NBIO_DEVICE_AUTO;

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceChoiceTest,
    ::testing::Values(
        ChoiceCase{"NothingAuto", Attached::Nothing, kAuto, kOk, kSim, "simulated scanner (images from "},
        ChoiceCase{"NothingReader", Attached::Nothing, kReader, kFail, kNone, "no reader attached"},
        ChoiceCase{"ImageReaderAuto", Attached::ImageReader, kAuto, kOk, kReader,
                   "reader \"Virtual image device for debugging\" (driver virtual_image)"},
        ChoiceCase{"ImageReaderSimulated", Attached::ImageReader, kSim, kOk, kSim, "simulated scanner"},
        ChoiceCase{"NonImagingAuto", Attached::NonImagingReader, kAuto, kFail, kNone, "cannot deliver images"},
        ChoiceCase{"NonImagingReader", Attached::NonImagingReader, kReader, kFail, kNone, "cannot deliver images"},
        ChoiceCase{"NonImagingSimulated", Attached::NonImagingReader, kSim, kOk, kSim, "simulated scanner"},
        ChoiceCase{"BrokenAuto", Attached::BrokenReader, kAuto, kFail, kNone,
                   "\"Virtual image device for debugging\" could not be opened"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FprintReaderTest, NonImagingReaderIsNamedInTheRefusal) {
    VirtualReaderSocket socket("FP_VIRTUAL_DEVICE");
    const scanner_sdk::ReaderSearch search = FprintReader::open();
    EXPECT_EQ(search.reader, nullptr);
    EXPECT_TRUE(search.attached);
    EXPECT_EQ(search.refusal.rfind("reader \"", 0), 0u) << search.refusal;
}

// Beside a reader that cannot deliver images, the one that can is taken.
TEST_F(FprintReaderTest, ImageReaderIsTakenBesideANonImagingOne) {
    VirtualReaderSocket imaging("FP_VIRTUAL_IMAGE");
    VirtualReaderSocket nonImaging("FP_VIRTUAL_DEVICE");
    const scanner_sdk::ReaderSearch search = FprintReader::open();
    ASSERT_NE(search.reader, nullptr);
    EXPECT_NE(search.reader->description().find("virtual_image"), std::string::npos);
}

class ImageReaderTest : public FprintReaderTest {
protected:
    void SetUp() override {
        FprintReaderTest::SetUp();
        socket_.emplace("FP_VIRTUAL_IMAGE");
        reader_ = FprintReader::open().reader;
        ASSERT_NE(reader_, nullptr);
    }
    void TearDown() override {
        reader_.reset();
        socket_.reset();
        FprintReaderTest::TearDown();
    }
    nbio_status_t capture(int32_t timeoutMs, GreyImage &image) { return reader_->capture(timeoutMs, image, log_.sink()); }

    std::optional<VirtualReaderSocket> socket_;
    std::unique_ptr<scanner_sdk::CaptureSource> reader_;
    EventLog log_;
};

TEST_F(ImageReaderTest, CapturesTheReadersImageUnchanged) {
    const std::vector<uint8_t> sent = fingerLike(248, 292);
    VirtualImageFeeder feeder(socket_->path(), 248, 292, sent);
    GreyImage image;
    ASSERT_EQ(capture(5000, image), NBIO_OK);
    EXPECT_EQ(image.width, 248);
    EXPECT_EQ(image.height, 292);
    EXPECT_EQ(image.pixels, sent);
    EXPECT_EQ(log_.texts(NBIO_EVENT_CAPTURE_STARTED).size(), 1u);
}

TEST_F(ImageReaderTest, LargerImageIsCentredAndCropped) {
    // The finger in the middle of a wider, taller white field.
    const std::vector<uint8_t> finger = fingerLike(248, 292);
    std::vector<uint8_t> sent(300 * 400, 255);
    for (int32_t y = 0; y < 292; ++y) {
        std::copy_n(finger.begin() + y * 248, 248, sent.begin() + (y + 54) * 300 + 26);
    }
    sent[54 * 300 + 25] = 7; // just left of the frame's first pixel
    VirtualImageFeeder feeder(socket_->path(), 300, 400, sent);
    GreyImage image;
    ASSERT_EQ(capture(5000, image), NBIO_OK);
    ASSERT_EQ(image.pixels.size(), 248u * 292u);
    // Offsets (300 - 248) / 2 = 26 and (400 - 292) / 2 = 54.
    EXPECT_EQ(image.pixels, finger);
}

// The reader asks for another try twice (a swipe too short, then a blank
// image without minutiae): each is reported and the capture goes on to the
// image that follows, within the one time-out.
TEST_F(ImageReaderTest, RetriesAreReportedAndTheCaptureGoesOn) {
    const std::vector<uint8_t> sent = fingerLike(248, 292);
    VirtualImageFeeder feeder(socket_->path(),
                              {test_support::retryPacket(1), test_support::imagePacket(248, 292, std::vector<uint8_t>(248 * 292, 255), 300ms),
                               test_support::imagePacket(248, 292, sent, 500ms)});
    GreyImage image;
    ASSERT_EQ(capture(10000, image), NBIO_OK);
    EXPECT_EQ(image.pixels, sent);
    EXPECT_EQ(log_.texts(NBIO_EVENT_RETRY), (std::vector<std::string>{"too short", "not read"}));
}

TEST_F(ImageReaderTest, RetryWithoutAFingerEndsAsATimeout) {
    VirtualImageFeeder feeder(socket_->path(), {test_support::retryPacket(2)});
    GreyImage image;
    EXPECT_EQ(capture(600, image), NBIO_ERROR_CAPTURE_TIMEOUT);
    EXPECT_EQ(log_.texts(NBIO_EVENT_RETRY), (std::vector<std::string>{"not centred"}));
    EXPECT_TRUE(image.pixels.empty());
}

// Time-outs and cancels run on the capture's own main context: repeated
// short captures end as time-outs without a GLib complaint.
TEST_F(ImageReaderTest, RepeatedTimeoutsEndCleanly) {
    GLibComplaints complaints;
    for (int run = 0; run < 12; ++run) {
        GreyImage image;
        EXPECT_EQ(capture(60 + 10 * run, image), NBIO_ERROR_CAPTURE_TIMEOUT);
        EXPECT_TRUE(image.pixels.empty());
    }
    EXPECT_EQ(complaints.count(), 0);
}

TEST_F(ImageReaderTest, CancelFromAnotherThreadIsAUserCancel) {
    GLibComplaints complaints;
    for (int run = 0; run < 6; ++run) {
        std::thread canceller([this, run] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40 + 15 * run));
            reader_->cancel();
        });
        GreyImage image;
        EXPECT_EQ(capture(10000, image), NBIO_ERROR_USER_CANCEL);
        canceller.join();
    }
    EXPECT_EQ(complaints.count(), 0);
    // A cancel without a running capture is not kept for the next one.
    reader_->cancel();
    VirtualImageFeeder feeder(socket_->path(), 248, 292, fingerLike(248, 292));
    GreyImage image;
    EXPECT_EQ(capture(5000, image), NBIO_OK);
}

TEST(CaptureTimeLimit, LongestWaitReplacesNoneAndLongerOnes) {
    const std::pair<int32_t, int32_t> cases[] = {
        {1, 1},           {5000, 5000},       {170000, 170000}, {170001, 170000},
        {0, 170000},      {-1, 170000},       {INT32_MAX, 170000}, {INT32_MIN, 170000},
    };
    for (const auto &[requested, limit] : cases) {
        EXPECT_EQ(scanner_sdk::captureTimeLimit(requested), limit) << requested;
    }
}

} // namespace
