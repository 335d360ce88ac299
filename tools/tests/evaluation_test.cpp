// The evaluation runner: which files form a set, and the card scenario
// scoring exactly as the bridge's Finger_Match does on the same images.
#include <gtest/gtest.h>

#include <kestrom.h>

#include "eval/evaluation.h"
#include "imaging/image.h"
#include "run_tool.h"
#include "synth/fingerprint.h"
#include "synth/samples.h"

namespace fs = std::filesystem;
using namespace fcc;

namespace {

// Checks the evaluation code that picks image files from a folder, prepares gallery and probe
// images for the card scenario, and scores them. The tests call listEvaluationSet, printOnCard,
// enlargeCardWindow, fitToLiveSize and runEvaluation directly, and the last test compares a
// card-scenario run with a direct Finger_Match call on images prepared the same way.
TEST(EvaluationSet, OnlyFingerImpressionFilesInOrder) {
    tooltest::ScratchDir dir("evalset");
    const imageio::GreyImage tiny{2, 2, {0, 1, 2, 3}};
    // Files are written in mixed formats and out of order; the list must come back sorted by
    // finger, then impression, as numbers, so 101_10 follows 101_2.
    for (const char* name : {"102_1.pgm", "101_2.png", "101_10.pgm", "101_1.bmp"}) {
        if (fs::path(name).extension() == ".png") imageio::writePng(dir / name, tiny);
        else if (fs::path(name).extension() == ".bmp") imageio::writeBmp8(dir / name, tiny);
        else imageio::writePgm(dir / name, tiny);
    }
    // Names the listing skips: a non-image extension, an impression that is not a number, a finger
    // that is not a number, and a suffix after the image extension.
    for (const char* ignored : {"notes.txt", "101_x.pgm", "a_1.pgm", "101_1.pgm.bak"})
        imageio::writeFileBytes(dir / ignored, std::vector<uint8_t>{1});
    const auto images = eval::listEvaluationSet(dir.path());
    ASSERT_EQ(images.size(), 4u);
    const std::pair<int, int> expected[] = {{101, 1}, {101, 2}, {101, 10}, {102, 1}};
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].finger, expected[i].first);
        EXPECT_EQ(images[i].impression, expected[i].second);
    }
    // Once the folder is empty, listing throws, as it does for a folder that does not exist.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    EXPECT_THROW(eval::listEvaluationSet(dir.path()), imageio::ImageError);
    EXPECT_THROW(eval::listEvaluationSet(dir / "missing"), imageio::ImageError);
}

TEST(EvaluationCard, WindowIsCentredAndWhiteBeyondTheImage) {
    // A 100 x 100 black image becomes 60 x 60 at 300 dpi, centred in the window.
    const imageio::GreyImage black{100, 100, std::vector<uint8_t>(100 * 100, 0)};
    // The 100 x 100 image shrinks by a factor of 0.6 to 60 x 60; the window is 260 x 294, white
    // (255) around the image.
    const auto window = eval::printOnCard(black);
    ASSERT_EQ(window.size(), 260u * 294u);
    const auto at = [&](int x, int y) { return window[static_cast<std::size_t>(y) * 260 + x]; };
    EXPECT_EQ(at(0, 0), 255);
    EXPECT_EQ(at(130, 147), 0);
    EXPECT_EQ(at(100, 117), 0);   // first black column and row: (260 - 60) / 2, (294 - 60) / 2
    EXPECT_EQ(at(99, 117), 255);
    EXPECT_EQ(at(100, 116), 255);
    EXPECT_EQ(at(159, 176), 0);
    EXPECT_EQ(at(160, 176), 255);
    // The enlarged window doubles both sizes to 520 x 588; black starts at column 2 x 100 = 200 in
    // row 2 x 117 = 234.
    const auto card = eval::enlargeCardWindow(window);
    ASSERT_EQ(card.size(), 520u * 588u);
    EXPECT_EQ(card[234 * 520 + 200], 0);
    EXPECT_EQ(card[234 * 520 + 199], 255);

    // The probe: centred crop or white padding to 248 x 292.
    imageio::GreyImage wide{250, 100, std::vector<uint8_t>(250 * 100, 7)};
    wide.pixels[50 * 250 + 1] = 9;  // lands at column 0, row 50 + 96
    // The 250-wide image loses (250 - 248) / 2 = 1 column on each side, so column 1 becomes column
    // 0; its 100 rows get (292 - 100) / 2 = 96 white rows on top, so image rows run from 96 to 195
    // and row 196 is white again.
    const auto probe = eval::fitToLiveSize(wide);
    EXPECT_EQ(probe.at(0, 146), 9);
    EXPECT_EQ(probe.at(0, 95), 255);
    EXPECT_EQ(probe.at(0, 96), 7);
    EXPECT_EQ(probe.at(0, 196), 255);
}

TEST(EvaluationCard, ScoresAsFingerMatchDoes) {
    tooltest::ScratchDir dir("evalcard");
    const auto master = synth::renderMaster(synth::makeFinger(synth::kHolderFinger));
    const auto gallery = synth::renderImpression(master, synth::impressionOf(master.model, 0), 440, 500);
    const auto probe = synth::renderImpression(master, synth::impressionOf(master.model, 1), 300, 320);
    imageio::writePgm(dir / "101_1.pgm", gallery);
    imageio::writePgm(dir / "101_2.pgm", probe);

    // 101_1 and 101_2 share finger 101, so the set yields exactly one genuine comparison.
    eval::EvaluationOptions options;
    options.scenario = eval::Scenario::Card;
    options.threads = 2;
    const auto result = eval::runEvaluation(eval::listEvaluationSet(dir.path()), options);
    ASSERT_EQ(result.comparisons.size(), 1u);
    const auto& c = result.comparisons[0];
    EXPECT_TRUE(c.genuine);
    EXPECT_EQ(c.status, 0);
    EXPECT_GT(c.score, 1600);

    // The gallery goes onto the card window and the probe to live size, as the card scenario does,
    // so Finger_Match must give the same score.
    const auto window = eval::printOnCard(gallery);
    const auto live = eval::fitToLiveSize(probe);
    int32_t score = -1;
    EXPECT_EQ(Finger_Match(live.pixels.data(), window.data(), KESTROM_CARD_WINDOW, &score), 0);
    EXPECT_EQ(score, c.score);
}

}  // namespace
