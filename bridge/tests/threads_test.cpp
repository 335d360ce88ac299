// The exports of both libraries called from several threads at once over
// real fingerprints: every call returns exactly what it returned alone, and
// each thread keeps its own text for an unknown status.
#include <brellin.h>
#include <kestrom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fvc_images.h"
#include "grey_images.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kFvcWidth = 388; // FVC2002 DB1, 500 dpi
constexpr int32_t kFvcHeight = 374;
// Each thread starts at a different call; with three threads and 17 calls the starting points are
// 0, 5 and 11.
constexpr int kThreads = 3;
// The card scan of the card helpers: large enough for layout 4's window.
constexpr int32_t kScanWidth = 400;
constexpr int32_t kScanHeight = 600;

using Image = fcc::testsupport::GreyRaster;
using fcc::testsupport::centred;
using fcc::testsupport::scaled;

// A 64-bit FNV-1a hash over the bytes. Outcome can then compare a whole output buffer as one
// number; with size 0 the starting value comes back unchanged.
uint64_t digest(const uint8_t *bytes, size_t size) {
    uint64_t h = 1469598103934665603u; // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ bytes[i]) * 1099511628211u;
    }
    return h;
}

// What one call gave: its status, the values written through its result
// pointers, and a digest of an output buffer.
struct Outcome {
    // These fields start at -1, so a result an export leaves unwritten compares equal only if it
    // is left unwritten in both runs.
    int32_t status = -1;
    std::array<int32_t, 3> results{-1, -1, -1};
    uint64_t output = 0;
    // The defaulted comparison checks status, all three results and the output digest.
    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// Googletest finds this through argument-dependent lookup and uses it to print an Outcome in a
// failed EXPECT_EQ.
void PrintTo(const Outcome &o, std::ostream *os) {
    *os << "status " << o.status << " results " << o.results[0] << "," << o.results[1] << ","
        << o.results[2] << " output " << o.output;
}

// name only labels failures. run must give the same Outcome each time it is called, from any
// thread.
struct Call {
    std::string name;
    std::function<Outcome()> run;
};

// A 24-bit BMP of a grey image (bottom-up rows), as a card scan would be.
std::vector<uint8_t> bmpOf(const Image &image) {
    // Rows of a 24-bit BMP are padded to a multiple of 4 bytes: a width of 233 gives 699 bytes,
    // rounded up to 700.
    const uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    // 54 bytes cover the 14-byte file header and the 40-byte info header; the zero fill leaves
    // every unset header field at 0.
    std::vector<uint8_t> b(54 + static_cast<size_t>(stride) * image.height, 0);
    // Writes v little-endian in `bytes` bytes, as BMP header fields are stored.
    const auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            b[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    };
    b[0] = 'B';
    b[1] = 'M';
    // The file size at offset 2, the pixel data offset at 10, and the info header size at 14.
    put(2, static_cast<uint32_t>(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(image.width), 4);
    put(22, static_cast<uint32_t>(image.height), 4);
    // One colour plane and 24 bits per pixel; compression and the fields after it stay 0.
    put(26, 1, 2);
    put(28, 24, 2);
    for (int32_t y = 0; y < image.height; ++y) {
        // Bottom-up storage: image row 0 goes to the last row of the file.
        uint8_t *row = b.data() + 54 + static_cast<size_t>(image.height - 1 - y) * stride;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
            // BMP pixels are blue, green, red. The three channels differ, so a conversion that
            // mixes up their order changes the digest.
            row[3 * x] = v;
            row[3 * x + 1] = static_cast<uint8_t>(v / 2);
            row[3 * x + 2] = static_cast<uint8_t>(255 - v);
        }
    }
    return b;
}

class ExportsFromThreads : public ::testing::Test {
protected:
    // Loads four FVC images; if any is missing the test is skipped, not failed. It then writes a
    // temporary BMP made from the first one.
    void SetUp() override {
        const fs::path folder = fs::path(FCC_SHARED_DATA_DIR) / "fvc2002-db1b";
        // Two cards of one finger, another impression of it and one of another finger.
        for (const char *name : {"101_1", "101_3", "101_2", "102_2"}) {
            const fs::path file = folder / (std::string(name) + ".tif");
            // An empty pixel vector is taken to mean the file could not be read.
            Image image{kFvcWidth, kFvcHeight, brellin::fvc::readFvcPixels(file, kFvcWidth, kFvcHeight)};
            if (image.pixels.empty()) {
                GTEST_SKIP() << "FVC images not found in " << folder;
            }
            images_.push_back(std::move(image));
        }
        // The process id keeps concurrent test processes from writing the same temporary file.
        bmpFile_ = fs::temp_directory_path() /
                   ("kestrom_threads_" + std::to_string(test_env::processId()) + ".bmp");
        // The first card image, stretched to 400 x 600, stands in for a 24-bit card scan.
        const std::vector<uint8_t> bmp = bmpOf(scaled(images_[0], kScanWidth, kScanHeight));
        std::ofstream(bmpFile_, std::ios::binary)
            .write(reinterpret_cast<const char *>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    }
    void TearDown() override {
        // bmpFile_ stays empty when SetUp skipped before naming it, so nothing is removed then.
        if (!bmpFile_.empty()) {
            fs::remove(bmpFile_);
        }
    }

    // Every export of both libraries on a genuine and an impostor pair.
    std::vector<Call> calls() {
        // Builds 14 comparison calls (7 for each pair) plus three conversion and text calls: 17 in
        // all.
        std::vector<Call> out;
        const Image &card = images_[0];
        const Image &card2 = images_[1];
        // images_[2] is another impression of the card finger, images_[3] a different finger.
        for (const size_t l : {2, 3}) { // the same finger, then another
            const std::string pair = l == 2 ? "(genuine)" : "(impostor)";
            // The derived images are held in shared_ptr so the closures, which outlive this loop
            // pass, share them without copying. card and card2 are captured by reference, since
            // the fixture keeps images_ alive while the calls run.
            const auto live = std::make_shared<Image>(centred(images_[l], 248, 292));
            const auto live2 = std::make_shared<Image>(centred(images_[l], 260, 300));
            const auto card600 = std::make_shared<Image>(scaled(card, 466, 449));
            const auto window = std::make_shared<Image>(centred(scaled(card, 233, 224), 260, 294));
            const auto type6 = std::make_shared<Image>(centred(*card600, 520, 588));
            // Each closure writes the export's score or scores through Outcome's result fields, so
            // the output digest stays 0.
            out.push_back({"CompareLiveFPwithIDCardFP " + pair, [live, &card] {
                               Outcome o;
                               o.status = CompareLiveFPwithIDCardFP(live->pixels.data(), card.pixels.data(),
                                                                    card.width, card.height, &o.results[0]);
                               return o;
                           }});
            out.push_back({"CompareLiveFPwithIDCardFP2 " + pair, [live2, &card] {
                               Outcome o;
                               o.status = CompareLiveFPwithIDCardFP2(live2->pixels.data(), card.pixels.data(),
                                                                     card.width, card.height, &o.results[0]);
                               return o;
                           }});
            out.push_back({"Compare3FP " + pair, [live, &card, &card2] {
                               Outcome o;
                               o.status = Compare3FP(live->pixels.data(), card.pixels.data(), card.width,
                                                     card.height, card2.pixels.data(), card2.width, card2.height,
                                                     &o.results[0], &o.results[1], &o.results[2]);
                               return o;
                           }});
            out.push_back({"Compare3FP2 " + pair, [live2, &card, &card2] {
                               Outcome o;
                               o.status = Compare3FP2(live2->pixels.data(), card.pixels.data(), card.width,
                                                      card.height, card2.pixels.data(), card2.width,
                                                      card2.height, &o.results[0], &o.results[1], &o.results[2]);
                               return o;
                           }});
            out.push_back({"CompareLiveFPwithIDCardFP600 " + pair, [live, card600] {
                               Outcome o;
                               o.status = CompareLiveFPwithIDCardFP600(
                                   live->pixels.data(), card600->pixels.data(), live->width, live->height,
                                   card600->width, card600->height, &o.results[0]);
                               return o;
                           }});
            out.push_back({"Finger_Match type 3 " + pair, [live, window] {
                               Outcome o;
                               o.status = Finger_Match(live->pixels.data(), window->pixels.data(),
                                                       KESTROM_CARD_WINDOW, &o.results[0]);
                               return o;
                           }});
            out.push_back({"Finger_Match type 6 " + pair, [live, type6] {
                               Outcome o;
                               o.status = Finger_Match(live->pixels.data(), type6->pixels.data(),
                                                       KESTROM_CARD_600DPI, &o.results[0]);
                               return o;
                           }});
        }
        const std::string bmp = bmpFile_.string();
        // The scan is converted once here, outside any thread, so GetFinger8BitFromID24Bit300Dpi
        // has a fixed 400 x 600 x 3 input that every run reads.
        const auto raster = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(kScanWidth) * kScanHeight * 3);
        Convert24BmpToRaw(bmp.c_str(), raster->data());
        out.push_back({"Convert24BmpToRaw", [bmp] {
                           // A fresh zero-filled target on each run, so the digest reflects only
                           // what this call wrote.
                           std::vector<uint8_t> target(static_cast<size_t>(kScanWidth) * kScanHeight * 3, 0);
                           Convert24BmpToRaw(bmp.c_str(), target.data());
                           Outcome o;
                           o.output = digest(target.data(), target.size());
                           return o;
                       }});
        out.push_back({"GetFinger8BitFromID24Bit300Dpi", [raster] {
                           std::vector<uint8_t> window(KESTROM_CARD_WINDOW_BYTES, 0);
                           // Layout 4 of the 400 x 600 scan; the digest covers the whole window
                           // buffer.
                           GetFinger8BitFromID24Bit300Dpi(raster->data(), window.data(), kScanWidth, kScanHeight, 4);
                           Outcome o;
                           o.output = digest(window.data(), window.size());
                           return o;
                       }});
        out.push_back({"Finger_Error", [] {
                           Outcome o;
                           // A known status, so the text, and thus its digest, should not depend
                           // on other threads.
                           const char *text = Finger_Error(KESTROM_FINGER_MATCH_FAIL);
                           o.output = digest(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
                           return o;
                       }});
        return out;
    }

    std::vector<Image> images_;
    fs::path bmpFile_;
};

TEST_F(ExportsFromThreads, EveryCallReturnsWhatItReturnsAlone) {
    // Every call is first run alone on this thread; those outcomes are the reference for the
    // threaded runs.
    const std::vector<Call> all = calls();
    std::vector<Outcome> alone;
    for (const Call &call : all) {
        alone.push_back(call.run());
    }
    // The genuine pairs must really match, so that the comparison runs to
    // its end in the threads too.
    EXPECT_EQ(alone[0].status, 0);
    // alone[0] is CompareLiveFPwithIDCardFP on the genuine pair.
    EXPECT_GT(alone[0].results[0], 0);

    // Every thread makes every call, each starting at another one, so that
    // different exports and the same export overlap.
    std::vector<std::vector<Outcome>> together(kThreads, std::vector<Outcome>(all.size()));
    // The barrier releases all threads together so their calls really overlap.
    test_env::Barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (size_t i = 0; i < all.size(); ++i) {
                // Adding the offset modulo the call count visits each index exactly once per
                // thread. It also keeps the result at index k, where the comparison with alone[k]
                // expects it.
                const size_t k = (i + static_cast<size_t>(t) * all.size() / kThreads) % all.size();
                together[static_cast<size_t>(t)][k] = all[k].run();
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < all.size(); ++k) {
            // Any difference names the call and the thread, so a clash between exports can be
            // traced.
            EXPECT_EQ(together[static_cast<size_t>(t)][k], alone[k]) << all[k].name << ", thread " << t;
        }
    }
}

// Each thread's text of an unknown status stays its own while the other
// threads ask for theirs at the same moment.
TEST(ErrorTextFromThreads, EachThreadKeepsItsUnknownStatusText) {
    constexpr int kRounds = 50;
    test_env::Barrier sync(kThreads);
    std::array<int, kThreads> wrong{};
    std::array<const char *, kThreads> buffers{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Thread t asks for statuses from 100000 × (t + 1): thread 1 in round 3 asks for
                // 200003. No two threads ever ask for the same status.
                const int32_t status = 100000 * (t + 1) + round;
                const char *text = Finger_Error(status);
                // Holds the pointer from the last round; the pointers are compared after the
                // threads have finished.
                buffers[static_cast<size_t>(t)] = text;
                // All threads have called Finger_Error before any reads its text. If the buffer
                // were shared, another thread's text would already have overwritten it here.
                sync.arriveAndWait(); // every thread has asked
                if (std::string(text) != "UNKNOWN_ERROR [" + std::to_string(status) + "]") {
                    ++wrong[static_cast<size_t>(t)];
                }
                // The second wait keeps a fast thread from starting the next round while another
                // is still comparing.
                sync.arriveAndWait(); // every thread has read its text
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
    }
    // Sorting puts equal pointers next to each other, so adjacent_find finding none shows that
    // each thread got its own buffer.
    std::sort(buffers.begin(), buffers.end());
    EXPECT_EQ(std::adjacent_find(buffers.begin(), buffers.end()), buffers.end());
}

} // namespace
