// After any kind of bad input, a good comparison through the exports gives
// exactly what it gives in a fresh process: a failed call leaves nothing
// behind (the engine's session is released, no table or buffer is spoilt).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "brellin.h"
#include "good_comparisons.h"
#include "kestrom.h"

// The child gets this process's environment through posix_spawn.
extern char** environ;

namespace fcc::fuzz {
namespace {

// The output of fcc_fresh_compare: the good comparisons in a new process.
std::string freshProcessResults() {
    std::array<int, 2> pipeEnds{};
    if (pipe(pipeEnds.data()) != 0) {
        return "pipe failed";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and its copy of the read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string program = FCC_FRESH_COMPARE;
    std::string sourceDir = FCC_SOURCE_DIR;
    std::array<char*, 3> argv{program.data(), sourceDir.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once; while it held one, read could never see end of file.
    close(pipeEnds[1]);
    std::string output;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    // Reading to end of file before waitpid keeps a child with much output from blocking on a full
    // pipe; nothing is read when spawning failed.
    while (spawned == 0 && (got = read(pipeEnds[0], chunk.data(), chunk.size())) > 0) {
        output.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    // A failed or non-zero child gives a message unlike the printed comparisons, so every test of
    // the suite fails instead of passing on empty output.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "fcc_fresh_compare failed";
    }
    return output;
}

// One row of the table: the test name, the status the bad call must return, and the call itself on
// the good images.
struct BadInput {
    const char* name;
    int32_t expectedStatus;
    std::function<int32_t(const GoodImages&)> call;
};

constexpr int32_t kLiveW = KESTROM_SCAN_WIDTH;
constexpr int32_t kLiveH = KESTROM_SCAN_HEIGHT;
constexpr int32_t kWinW = KESTROM_CARD_WINDOW_WIDTH;
constexpr int32_t kWinH = KESTROM_CARD_WINDOW_HEIGHT;

int32_t withCard(const GoodImages& g, const uint8_t* card, int32_t width, int32_t height) {
    int32_t grade = -1;
    const int32_t status = CompareLiveFPwithIDCardFP(g.live.data(), card, width, height, &grade);
    // The status counts only when the call wrote 0 to grade; otherwise -1 comes back, so a row
    // expecting 200 also checks that grade was set to 0.
    return grade == 0 ? status : -1;
}

int32_t with600(const GoodImages& g, const uint8_t* live, int32_t liveW, int32_t liveH,
                const uint8_t* card, int32_t cardW, int32_t cardH) {
    int32_t score = -1;
    const int32_t status = CompareLiveFPwithIDCardFP600(live, card, liveW, liveH, cardW, cardH, &score);
    (void)g;
    // As in withCard, the status counts only when score was written as 0.
    return score == 0 ? status : -1;
}

const std::vector<uint8_t>& blank() {
    // Sized 1202 x 1202 so it covers every width and height the table passes with it, such as 1003
    // x 65.
    static const std::vector<uint8_t> image(std::size_t{1202} * 1202, 255);
    return image;
}

const std::vector<uint8_t>& noise() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> pixels(std::size_t{1202} * 1202);
        uint32_t state = 12345;
        for (uint8_t& p : pixels) {
            // A fixed seed makes the noise the same on every run; the top byte is taken since the
            // low bits of this generator repeat in short cycles.
            state = state * 1103515245u + 12345u;
            p = static_cast<uint8_t>(state >> 24);
        }
        return pixels;
    }();
    return image;
}

const std::vector<BadInput>& badInputs() {
    static const std::vector<BadInput> table{
        {"NullLive", 202, [](const GoodImages& g) {
             int32_t grade = -1;
             // Called directly, not through withCard, so only the status is checked here.
             return CompareLiveFPwithIDCardFP(nullptr, g.cardWindow.data(), kWinW, kWinH, &grade);
         }},
        {"NullCard", 200, [](const GoodImages& g) { return withCard(g, nullptr, kWinW, kWinH); }},
        {"NullResult", 200, [](const GoodImages& g) {
             return CompareLiveFPwithIDCardFP(g.live.data(), g.cardWindow.data(), kWinW, kWinH, nullptr);
         }},
        {"ZeroSize", 200, [](const GoodImages& g) { return withCard(g, g.cardWindow.data(), 0, 0); }},
        {"NegativeSize", 200, [](const GoodImages& g) { return withCard(g, g.cardWindow.data(), -260, -294); }},
        {"HugeSize", 200, [](const GoodImages& g) { return withCard(g, g.cardWindow.data(), INT32_MAX, INT32_MAX); }},
        {"MinimumSize", 200, [](const GoodImages& g) { return withCard(g, g.cardWindow.data(), INT32_MIN, 1); }},
        {"TooSmall", 200, [](const GoodImages& g) { return withCard(g, g.cardWindow.data(), 63, 63); }},
        {"OddTooLarge", 200, [](const GoodImages& g) { return withCard(g, blank().data(), 1003, 65); }},
        {"BlankCard", 200, [](const GoodImages& g) { return withCard(g, blank().data(), kWinW, kWinH); }},
        {"NoiseCard", 200, [](const GoodImages& g) { return withCard(g, noise().data(), kWinW, kWinH); }},
        {"BlankLive", 202, [](const GoodImages& g) {
             // Only the live image is bad here; the 600 dpi card is the good doubled window.
             return with600(g, blank().data(), kLiveW, kLiveH, g.card600.data(), 2 * kWinW, 2 * kWinH);
         }},
        {"Card600TooSmall", 200, [](const GoodImages& g) {
             return with600(g, g.live.data(), kLiveW, kLiveH, g.card600.data(), 76, 76);
         }},
        {"Live600BadSize", 202, [](const GoodImages& g) {
             // A live width of -1 with good pixels and a good card.
             return with600(g, g.live.data(), -1, kLiveH, g.card600.data(), 2 * kWinW, 2 * kWinH);
         }},
        {"SecondCardBad", 201, [](const GoodImages& g) {
             int32_t a = -1, b = -1, c = -1;
             // The first card is good and the second is blank.
             return Compare3FP(g.live.data(), g.cardWindow.data(), kWinW, kWinH, blank().data(),
                               kWinW, kWinH, &a, &b, &c);
         }},
        {"LiveBadAfterCards", 202, [](const GoodImages& g) {
             int32_t a = -1, b = -1, c = -1;
             // Both cards are good and only the live image is noise.
             return Compare3FP(noise().data(), g.cardWindow.data(), kWinW, kWinH,
                               g.cardWindow.data(), kWinW, kWinH, &a, &b, &c);
         }},
        {"MatchNullCard", KESTROM_IDCARD_FINGER_NOT_FOUND, [](const GoodImages& g) {
             // Null card and null score pointer together.
             return Finger_Match(g.live.data(), nullptr, KESTROM_CARD_WINDOW, nullptr);
         }},
        {"MatchUnknownType", KESTROM_FINGER_SCAN_FAIL, [](const GoodImages& g) {
             int32_t score = -1;
             return Finger_Match(g.live.data(), g.cardWindow.data(), 7, &score);
         }},
        {"MatchBlankLive", KESTROM_FINGER_SCAN_FAIL, [](const GoodImages& g) {
             return Finger_Match(blank().data(), g.cardWindow.data(), KESTROM_CARD_WINDOW, nullptr);
         }},
        {"WindowBadLayout", 0, [](const GoodImages&) {
             std::vector<uint8_t> target(std::size_t{kWinW} * kWinH);
             const std::vector<uint8_t> raster(3, 0);
             // GetFinger8BitFromID24Bit300Dpi returns nothing to check, so the row always returns
             // 0 and only the good comparisons afterwards test it; here a 3-byte raster claims
             // width -1, height INT32_MAX and layout 9.
             GetFinger8BitFromID24Bit300Dpi(raster.data(), target.data(), -1, INT32_MAX, 9);
             return 0;
         }},
        {"MissingBmp", 0, [](const GoodImages&) {
             std::vector<uint8_t> target(16, 0);
             // Likewise only the later good comparisons test a conversion from a missing file.
             Convert24BmpToRaw("/nonexistent/card.bmp", target.data());
             return 0;
         }},
    };
    return table;
}

class AfterBadInput : public testing::TestWithParam<std::size_t> {
protected:
    // Runs once for the suite: the images are loaded and the child process spawned a single time,
    // shared by every row.
    static void SetUpTestSuite() {
        images_ = loadGoodImages(FCC_SOURCE_DIR);
        fresh_ = freshProcessResults();
    }
    static GoodImages images_;
    static std::string fresh_;
};

GoodImages AfterBadInput::images_;
std::string AfterBadInput::fresh_;

TEST_P(AfterBadInput, GoodComparisonsMatchAFreshProcess) {
    const BadInput& bad = badInputs()[GetParam()];
    // The bad call runs first in this process; anything it leaves behind shows up as a difference
    // from the child's text.
    EXPECT_EQ(bad.call(images_), bad.expectedStatus);
    EXPECT_EQ(runGoodComparisons(images_), fresh_);
    // The good comparisons are real ones: the holder matches his card.
    EXPECT_NE(fresh_.find("CompareLiveFPwithIDCardFP600 0 "), std::string::npos) << fresh_;
}

// One test per table row, named after the row.
INSTANTIATE_TEST_SUITE_P(Exports, AfterBadInput, testing::Range<std::size_t>(0, badInputs().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(badInputs()[info.param].name);
                         });

}  // namespace
}  // namespace fcc::fuzz
