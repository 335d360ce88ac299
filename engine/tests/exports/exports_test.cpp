// The five exports through the shared library only: status paths, result
// zeroing, and that a failing call leaves the engine as a fresh process
// has it.
#include "brellin.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <thread>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>
#include <vector>

#include "../fvc_images.h"

namespace {

// Sentinel for result slots that no export should touch: withCard and withCard600 write only
// results[0], so an expected Outcome such as {200, {0, kUnset, kUnset}} also checks that slots 1
// and 2 still hold 77.
constexpr int32_t kUnset = 77;

// Concentric ridges of the given period in a light oval, as a finger on glass.
std::vector<uint8_t> ridgePattern(int32_t width, int32_t height, double period) {
    // The size is computed in size_t so that width times height cannot overflow int32_t before the
    // allocation.
    std::vector<uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double pi = 3.14159265358979323846;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Distance from a ridge centre at (0.45 w, 0.4 h), with the vertical offset shrunk by
            // 0.8 so the rings come out as ovals rather than circles.
            const double r = std::hypot(x - width * 0.45, (y - height * 0.4) * 0.8);
            const double ex = (x - width * 0.5) / (width * 0.42);
            const double ey = (y - height * 0.5) / (height * 0.45);
            // Inside the ellipse centred on the image with half-axes 0.42 w and 0.45 h; for 248 x
            // 292 that is about 104 and 131 pixels.
            const bool inside = ex * ex + ey * ey < 1.0;
            // Ridge pixels lie between 38 and 218 (128 plus or minus 90): 218 where r is a whole
            // number of periods, 38 half a period further out; the background outside the oval is
            // a flat 235.
            image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(inside ? 128 + 90 * std::cos(2 * pi * r / period) : 235);
        }
    }
    return image;
}

// Status -1 and kUnset slots mark values no call has written; the defaulted operator== compares
// the status and all three slots, so tests catch any slot that was or was not zeroed.
struct Outcome {
    int32_t status = -1;
    int32_t results[3] = {kUnset, kUnset, kUnset};
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Gives gtest a readable form of an Outcome in failure messages, instead of raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "status " << o.status << " results " << o.results[0] << "," << o.results[1] << ","
        << o.results[2];
}

// Runs the call in a child process that has made no engine call before.
// Windows has no fork: there the call runs on a new thread, which gets an
// engine of its own that has made no call before (brellin.h: every thread
// has its own session and extraction context).
#if defined(_WIN32)
Outcome inFreshProcess(const std::function<Outcome()>& call) {
    Outcome outcome;
    // The lambda captures outcome by reference; that is sound only because join() returns before
    // outcome is read or returned.
    std::thread([&] { outcome = call(); }).join();
    return outcome;
}
#else
Outcome inFreshProcess(const std::function<Outcome()>& call) {
    // fds[0] is the read end and fds[1] the write end; the child sends the Outcome to the parent
    // through this pipe.
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        // The default Outcome (status -1, all kUnset) matches no real result, so any comparison
        // made with it fails as well.
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Runs in a process whose engine state is a copy of the parent's from the moment of fork.
        const Outcome outcome = call();
        // Outcome holds only int32_t values, so sending its raw bytes gives the parent an exact
        // copy.
        const ssize_t written = write(fds[1], &outcome, sizeof outcome);
        // _exit skips atexit handlers and stdio flushing, so the child neither runs gtest's
        // teardown nor writes the parent's buffered output a second time; exit code 1 means the
        // write was short.
        _exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
    }
    // The parent must close its own write end; otherwise read() could never see end-of-file if the
    // child died without writing.
    close(fds[1]);
    Outcome outcome;
    const ssize_t got = read(fds[0], &outcome, sizeof outcome);
    close(fds[0]);
    int childStatus = 0;
    // Reaps the child so that no zombie remains, and collects its exit status for the check below.
    waitpid(child, &childStatus, 0);
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof outcome));
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
    return outcome;
}
#endif

class Exports : public ::testing::Test {
protected:
    // live2 (260 x 300) is for the "2" exports, which take a live image of that size; live (248 x
    // 292) is for the others.
    std::vector<uint8_t> live = ridgePattern(248, 292, 8.4);
    std::vector<uint8_t> live2 = ridgePattern(260, 300, 8.4);
    std::vector<uint8_t> card = ridgePattern(260, 294, 8.4);
    // The period 10.1 is about 8.4 x 1.2, so the 600 dpi card shows about the same ridges as the
    // 500 dpi one, at a larger scale.
    std::vector<uint8_t> card600 = ridgePattern(520, 588, 10.1);

    // No live size is passed, so the export must take the live image as 248 x 292.
    Outcome withCard(const uint8_t* liveImage, const uint8_t* cardImage, int32_t w, int32_t h) {
        Outcome o;
        o.status = CompareLiveFPwithIDCardFP(liveImage, cardImage, w, h, &o.results[0]);
        return o;
    }
    Outcome withCard600(const uint8_t* liveImage, int32_t lw, int32_t lh, const uint8_t* cardImage,
                        int32_t cw, int32_t ch) {
        Outcome o;
        o.status = CompareLiveFPwithIDCardFP600(liveImage, cardImage, lw, lh, cw, ch, &o.results[0]);
        return o;
    }
    Outcome three(const uint8_t* liveImage, const uint8_t* card1, int32_t w1, int32_t h1,
                  const uint8_t* card2, int32_t w2, int32_t h2) {
        Outcome o;
        o.status = Compare3FP(liveImage, card1, w1, h1, card2, w2, h2, &o.results[0],
                              &o.results[1], &o.results[2]);
        return o;
    }
};

// Accepts 0, 10, 20 up to 100; for example 70 passes, but 75 and 110 do not.
bool isGrade(int32_t g) { return g >= 0 && g <= 100 && g % 10 == 0; }

// What every outcome of Compare3FP must look like: the grades of the steps
// before the failing one, zeros after it.
void expectConsistentThree(const Outcome& o) {
    const std::set<int32_t> statuses = {0, 200, 201, 202, 300, 301, 302};
    ASSERT_TRUE(statuses.count(o.status)) << o.status;
    // Counts the result slots that must hold a grade: all three on 0, k on 30k (301 gives one
    // graded slot and two zeros), and none on any 20x status.
    const int32_t graded = o.status == 0 ? 3 : o.status >= 300 ? o.status - 300 : 0;
    for (int32_t k = 0; k < 3; ++k) {
        if (k < graded) {
            EXPECT_TRUE(isGrade(o.results[k])) << k;
        } else {
            EXPECT_EQ(o.results[k], 0) << k;
        }
    }
}

TEST_F(Exports, NullImagesFailWithTheirImagesCode) {
    // Reference: the same call with every image present.
    const Outcome good = withCard(live.data(), card.data(), 260, 294);
    // The card is checked before the live image: if the good call already fails with 200, a
    // missing live image still reports 200; otherwise it reports 202.
    const int32_t liveCode = good.status == 200 ? 200 : 202;

    // A null card gives 200, zeroes results[0] and leaves the other slots untouched.
    EXPECT_EQ(withCard(live.data(), nullptr, 260, 294), (Outcome{200, {0, kUnset, kUnset}}));
    EXPECT_EQ(withCard(nullptr, card.data(), 260, 294).status, liveCode);
    EXPECT_EQ(withCard600(live.data(), 248, 292, nullptr, 520, 588).status, 200);

    const Outcome goodThree = three(live.data(), card.data(), 260, 294, card.data(), 260, 294);
    expectConsistentThree(goodThree);
    EXPECT_EQ(three(live.data(), nullptr, 260, 294, card.data(), 260, 294).status, 200);
    const Outcome noCard2 = three(live.data(), card.data(), 260, 294, nullptr, 260, 294);
    // card2 is checked only after card1, so a card1 failure (200) hides the missing second card.
    EXPECT_EQ(noCard2.status, goodThree.status == 200 ? 200 : 201);
    expectConsistentThree(noCard2);
    const Outcome noLive = three(nullptr, card.data(), 260, 294, card.data(), 260, 294);
    EXPECT_EQ(noLive.status, goodThree.status == 200 ? 200 : 202);
    expectConsistentThree(noLive);
}

TEST_F(Exports, NullResultPointersFailBeforeAnyWork) {
    int32_t a = kUnset;
    int32_t b = kUnset;
    // Each export returns 200 when any result pointer is null, so the status alone cannot tell a
    // bad pointer from a bad card.
    EXPECT_EQ(CompareLiveFPwithIDCardFP(live.data(), card.data(), 260, 294, nullptr), 200);
    EXPECT_EQ(CompareLiveFPwithIDCardFP2(live2.data(), card.data(), 260, 294, nullptr), 200);
    EXPECT_EQ(CompareLiveFPwithIDCardFP600(live.data(), card600.data(), 248, 292, 520, 588, nullptr),
              200);
    EXPECT_EQ(Compare3FP(live.data(), card.data(), 260, 294, card.data(), 260, 294, &a, nullptr, &b),
              200);
    // Compare3FP still zeroes the result slots it was given before it fails.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    a = b = kUnset;
    EXPECT_EQ(Compare3FP2(live2.data(), card.data(), 260, 294, card.data(), 260, 294, nullptr, &a, &b),
              200);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST_F(Exports, CardSizesOutsideTheRangeFailWith200) {
    // Each pair lies just outside the accepted sizes (63 and 1002), or is zero, negative or
    // extreme, including INT32_MAX squared, which must not overflow into an accepted size.
    const int32_t sizes[][2] = {{0, 294},   {260, 0},    {-260, 294},     {260, -294},
                                {63, 294},  {260, 63},   {1002, 294},     {260, 1002},
                                {INT32_MAX, INT32_MAX},  {INT32_MIN, 294}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        EXPECT_EQ(withCard(live.data(), card.data(), s[0], s[1]), (Outcome{200, {0, kUnset, kUnset}}));
        const Outcome three1 = three(live.data(), card.data(), s[0], s[1], card.data(), 260, 294);
        // A failing first card zeroes all three slots of Compare3FP.
        EXPECT_EQ(three1, (Outcome{200, {0, 0, 0}}));
    }
    // The 600 dpi export uses other bounds: 76 and 1203 are rejected.
    const int32_t sizes600[][2] = {{0, 588},  {520, -1},  {76, 588},  {520, 76},
                                   {1203, 588}, {520, 1203}, {INT32_MAX, INT32_MAX}};
    for (const auto& s : sizes600) {
        SCOPED_TRACE(testing::Message() << "600: " << s[0] << "x" << s[1]);
        EXPECT_EQ(withCard600(live.data(), 248, 292, card600.data(), s[0], s[1]),
                  (Outcome{200, {0, kUnset, kUnset}}));
    }
}

TEST_F(Exports, LiveSizesOutsideTheRangeFailWith202) {
    const Outcome good = withCard600(live.data(), 248, 292, card600.data(), 520, 588);
    // 303 is accepted as a possible status of the good call, next to success and the two image
    // failures.
    ASSERT_TRUE(good.status == 0 || good.status == 200 || good.status == 202 || good.status == 303)
        << good.status;
    if (good.status == 0) {
        EXPECT_TRUE(good.results[0] >= 0 && good.results[0] <= 9999);
    }
    // As with null images: when the card already fails, a bad live size still reports 200.
    const int32_t expected = good.status == 200 ? 200 : 202;
    const int32_t sizes[][2] = {{0, 292},    {248, 0},   {-248, 292}, {63, 292},
                                {248, 63},   {1001, 292}, {248, 1001}, {INT32_MAX, 292},
                                {INT32_MIN, INT32_MIN}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        EXPECT_EQ(withCard600(live.data(), s[0], s[1], card600.data(), 520, 588),
                  (Outcome{expected, {0, kUnset, kUnset}}));
    }
}

TEST_F(Exports, AfterAFailingCallTheNextBehavesAsInAFreshProcess) {
    // Each of the two reference calls is run once in a fresh process, and its outcome is the
    // expected one after every failure.
    const auto goodCall = [this] { return withCard600(live.data(), 248, 292, card600.data(), 520, 588); };
    const auto goodThree = [this] {
        return three(live.data(), card.data(), 260, 294, card.data(), 260, 294);
    };
    const Outcome fresh = inFreshProcess(goodCall);
    const Outcome freshThree = inFreshProcess(goodThree);
    expectConsistentThree(freshThree);

    // Failures on every kind of input: null or badly sized card, bad live size, null live image,
    // oversized card, and a zero-sized second card.
    const std::function<Outcome()> failures[] = {
        [this] { return withCard600(live.data(), 248, 292, nullptr, 520, 588); },
        [this] { return withCard600(live.data(), -1, 292, card600.data(), 520, 588); },
        [this] { return withCard600(nullptr, 248, 292, card600.data(), 520, 588); },
        [this] { return withCard(live.data(), card.data(), 5000, 5000); },
        [this] { return three(live.data(), card.data(), 260, 294, card.data(), 0, 0); },
        [this] { return three(nullptr, card.data(), 260, 294, card.data(), 260, 294); },
    };
    // Each failure runs twice, so that goodCall and goodThree each run right after a failure, and
    // each must give the fresh process's outcome.
    for (std::size_t k = 0; k < std::size(failures); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NE(failures[k]().status, 0);
        EXPECT_EQ(goodCall(), fresh);
        EXPECT_NE(failures[k]().status, 0);
        EXPECT_EQ(goodThree(), freshThree);
    }
}

TEST_F(Exports, EveryVariantAnswersAsInAFreshProcess) {
    // The "2" exports read a 260 x 300 live image, the plain ones 248 x 292;
    // whatever the earlier tests of this process did, each answers as a
    // process that never called the engine before.
    const auto plain = [this] {
        Outcome o;
        o.status = CompareLiveFPwithIDCardFP(live.data(), card.data(), 260, 294, &o.results[0]);
        return o;
    };
    const auto second = [this] {
        Outcome o;
        o.status = CompareLiveFPwithIDCardFP2(live2.data(), card.data(), 260, 294, &o.results[0]);
        return o;
    };
    const auto three2 = [this] {
        Outcome o;
        o.status = Compare3FP2(live2.data(), card.data(), 260, 294, card.data(), 260, 294,
                               &o.results[0], &o.results[1], &o.results[2]);
        return o;
    };
    EXPECT_EQ(plain(), inFreshProcess(plain));
    EXPECT_EQ(second(), inFreshProcess(second));
    const Outcome o = three2();
    expectConsistentThree(o);
    EXPECT_EQ(o, inFreshProcess(three2));
}

// Real fingerprints: the sample sets' 388 x 374 images (pixels behind a
// 512-byte TIFF header), a card made from one by enlarging it to 600 dpi.
constexpr int32_t kFvcWidth = 388;
constexpr int32_t kFvcHeight = 374;

// readFvcPixels gets the sample set's fixed size; an empty vector means the file could not be
// read, which the caller asserts against.
std::vector<uint8_t> loadFvc(const std::filesystem::path& file) {
    return brellin::fvc::readFvcPixels(file, kFvcWidth, kFvcHeight);
}

// Nearest-neighbour enlargement to 600 dpi.
std::vector<uint8_t> asCard600(const std::vector<uint8_t>& image, int32_t width, int32_t height,
                               int32_t cardWidth, int32_t cardHeight) {
    // 466 x 449 is 388 x 374 grown by about 6/5, the 500 to 600 dpi ratio.
    std::vector<uint8_t> card(static_cast<std::size_t>(cardWidth) * cardHeight);
    for (int32_t y = 0; y < cardHeight; ++y) {
        for (int32_t x = 0; x < cardWidth; ++x) {
            // Integer division floors the source indices, so they stay inside the image: the last
            // column, x = 465, maps to 465 * 388 / 466 = 387.
            card[static_cast<std::size_t>(y) * cardWidth + x] =
                image[static_cast<std::size_t>(y * height / cardHeight) * width +
                      x * width / cardWidth];
        }
    }
    return card;
}

TEST(ExportsOnRealFingers, AFingerMatchesItsOwnCard) {
    const std::filesystem::path folder = std::filesystem::path(FCC_SHARED_DATA_DIR) / "fvc2002-db1b";
    // The sample set is optional; without it the test is skipped rather than failed.
    if (!std::filesystem::exists(folder / "101_1.tif")) {
        GTEST_SKIP() << "sample fingerprints not present";
    }
    const std::vector<uint8_t> finger = loadFvc(folder / "101_1.tif");
    ASSERT_FALSE(finger.empty());
    const std::vector<uint8_t> card = asCard600(finger, kFvcWidth, kFvcHeight, 466, 449);
    int32_t score = -1;
    ASSERT_EQ(CompareLiveFPwithIDCardFP600(finger.data(), card.data(), kFvcWidth, kFvcHeight, 466,
                                           449, &score),
              0);
    // 1600 is the lowest score accepted for a finger compared with its own enlarged copy; the
    // score range tops out at 9999.
    EXPECT_GT(score, 1600);
    EXPECT_LE(score, 9999);
}

}  // namespace
