// Real-reader capture through libfprint, driven by its virtual image reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "fprint_reader.h"
#include "session.h"
#include "test_images.h"
#include "virtual_image_feeder.h"

namespace {

using scanner_sdk::FprintReader;
using scanner_sdk::GreyImage;
using test_support::fingerLike;
using test_support::VirtualImageFeeder;
using test_support::VirtualReaderSocket;

TEST(FprintReader, NoReaderAttachedOpensNothing) {
    ::unsetenv("FP_VIRTUAL_IMAGE");
    EXPECT_EQ(FprintReader::open(), nullptr);
}

// A reader that is attached but cannot be opened (here: its socket folder is
// missing) fails the automatic choice instead of giving way to the simulated
// scanner.
TEST(FprintReader, AttachedReaderThatFailsIsNotReplacedBySimulatedImages) {
    const std::string folder = ::testing::TempDir() + "fcc_sim_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    test_support::writeFile(folder + "/a.pgm", test_support::pgmBytes(2, 2, {1, 2, 3, 4}));
    ::setenv("KESTROM_SCANNER_IMAGES", folder.c_str(), 1);

    ::setenv("FP_VIRTUAL_IMAGE", "/nonexistent-fcc-folder/reader.sock", 1);
    bool present = false;
    EXPECT_EQ(FprintReader::open(&present), nullptr);
    EXPECT_TRUE(present);
    scanner_sdk::Session broken;
    EXPECT_EQ(broken.openDevice(NBIO_DEVICE_AUTO), NBIO_ERROR_DEVICE_OPEN_FAIL);
    EXPECT_EQ(broken.openedDeviceId(), NBIO_DEVICE_NONE);

    ::unsetenv("FP_VIRTUAL_IMAGE");
    scanner_sdk::Session absent;
    EXPECT_EQ(absent.openDevice(NBIO_DEVICE_AUTO), NBIO_OK);
    EXPECT_EQ(absent.openedDeviceId(), NBIO_DEVICE_SIMULATED);

    ::unsetenv("KESTROM_SCANNER_IMAGES");
    std::filesystem::remove_all(folder);
}

TEST(FprintReader, CapturesTheReadersImageUnchanged) {
    VirtualReaderSocket socket;
    auto reader = FprintReader::open();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->deviceId(), NBIO_DEVICE_READER);
    const std::vector<uint8_t> sent = fingerLike(248, 292);
    VirtualImageFeeder feeder(socket.path(), 248, 292, sent);
    GreyImage image;
    ASSERT_EQ(reader->capture(5000, image), NBIO_OK);
    EXPECT_EQ(image.width, 248);
    EXPECT_EQ(image.height, 292);
    EXPECT_EQ(image.pixels, sent);
}

TEST(FprintReader, LargerImageIsCentredAndCropped) {
    VirtualReaderSocket socket;
    auto reader = FprintReader::open();
    ASSERT_NE(reader, nullptr);
    // The finger in the middle of a wider, taller white field.
    const std::vector<uint8_t> finger = fingerLike(248, 292);
    std::vector<uint8_t> sent(300 * 400, 255);
    for (int32_t y = 0; y < 292; ++y) {
        std::copy_n(finger.begin() + y * 248, 248, sent.begin() + (y + 54) * 300 + 26);
    }
    sent[54 * 300 + 25] = 7; // just left of the frame's first pixel
    VirtualImageFeeder feeder(socket.path(), 300, 400, sent);
    GreyImage image;
    ASSERT_EQ(reader->capture(5000, image), NBIO_OK);
    ASSERT_EQ(image.pixels.size(), 248u * 292u);
    // Offsets (300 - 248) / 2 = 26 and (400 - 292) / 2 = 54.
    EXPECT_EQ(image.pixels, finger);
}

TEST(FprintReader, NoFingerWithinTheTimeoutIsACaptureTimeout) {
    VirtualReaderSocket socket;
    auto reader = FprintReader::open();
    ASSERT_NE(reader, nullptr);
    GreyImage image;
    EXPECT_EQ(reader->capture(200, image), NBIO_ERROR_CAPTURE_TIMEOUT);
    EXPECT_TRUE(image.pixels.empty());
}

TEST(FprintReader, CancelFromAnotherThreadIsAUserCancel) {
    VirtualReaderSocket socket;
    auto reader = FprintReader::open();
    ASSERT_NE(reader, nullptr);
    std::thread canceller([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        reader->cancel();
    });
    GreyImage image;
    EXPECT_EQ(reader->capture(10000, image), NBIO_ERROR_USER_CANCEL);
    canceller.join();
}

} // namespace
