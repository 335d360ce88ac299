// The `brellin` program through its command line: bad input gets exit 2 and
// a reason on stderr; the dump writes exactly the stage files; extraction,
// matching, drawing and the evaluation work on generated images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "imaging/image.h"
#include "run_tool.h"
#include "synth/fingerprint.h"
#include "synth/samples.h"

namespace fs = std::filesystem;
using namespace fcc;
using fcc::tooltest::runTool;
using fcc::tooltest::ScratchDir;

namespace {

// Both values come from the build as preprocessor definitions: the path of the built program and
// the source tree holding the samples folder.
const std::string kTool = FCC_BRELLIN_TOOL;
const fs::path kSamples = fs::path(FCC_SOURCE_DIR) / "samples";

class BrellinCli : public ::testing::Test {
protected:
    // Each test gets a scratch folder named after itself, so files from one test never meet
    // another's.
    BrellinCli() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    // Runs the built program with the given arguments and this test's scratch folder path.
    tooltest::ToolRun run(const std::vector<std::string>& args) { return runTool(kTool, args, dir_.path()); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    ScratchDir dir_;
};

TEST_F(BrellinCli, BadInputIsRefusedWithAReason) {
    // Six bytes that start no known image header.
    imageio::writeFileBytes(path("garbage.img"), std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    // 256 zero bytes: a length that the match command refuses, which accepts 400 or 600.
    imageio::writeFileBytes(path("short.tpl"), std::vector<uint8_t>(256, 0));
    // 100 bytes, where a raw 248x292 image needs 248 * 292 = 72416.
    imageio::writeFileBytes(path("small.raw"), std::vector<uint8_t>(100, 128));
    // A valid PGM whose 10x12 size is wrong for Compare3FP.
    imageio::writePgm(path("small.pgm"), imageio::GreyImage{10, 12, std::vector<uint8_t>(120, 200)});
    fs::create_directories(path("empty"));
    // A valid image, so the cases that use it fail only on their other arguments.
    const std::string live = (kSamples / "live-holder.pgm").string();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command"},
        {{"extract", path("missing.pgm"), "-o", path("t.tpl")}, "cannot open file"},
        {{"extract", path("garbage.img"), "-o", path("t.tpl")}, "unrecognised image format"},
        {{"extract", path("small.raw"), "--size", "248x292", "-o", path("t.tpl")}, "needs 72416 bytes"},
        {{"extract", live, "--size", "248by292", "-o", path("t.tpl")}, "invalid size"},
        {{"extract", live}, "-o is required"},
        {{"extract", live, "-o", path("t.tpl"), "--template-size", "500"}, "256, 400 or 600"},
        {{"extract", live, "-o", path("t.tpl"), "--bogus"}, "unknown option --bogus"},
        {{"match", path("short.tpl"), path("short.tpl")}, "400 or 600 bytes"},
        {{"match", path("short.tpl")}, "two template files"},
        {{"compare", "Compare3FP", path("small.pgm"), live, live}, "the image must be 248x292"},
        {{"compare", "CompareLiveFPwithIDCardFP2", live, live}, "the image must be 260x300"},
        {{"compare", "NoSuchExport", live, live}, "unknown export"},
        {{"dump", live, "--out", path("d"), "--card-copy", "--card600"}, "exclude each other"},
        {{"dump", live}, "--out is required"},
        {{"draw", live, "-o", path("x.png"), "--scale", "0"}, "--scale"},
        {{"eval", path("empty")}, "no FINGER_IMPRESSION images"},
        {{"eval", path("missing")}, "not a folder"},
        {{"eval", path("empty"), "--scenario", "paper"}, "live or card"},
    };
    // Each bad command line must exit with 2, name its reason on stderr and print nothing on
    // stdout.
    for (const auto& c : cases) {
        // Labels a failure with the command and the expected message, or "(none)" for the empty
        // command line.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + c.message);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // No failing extract case, including those that read the image, may leave a template behind.
    EXPECT_FALSE(fs::exists(path("t.tpl")));
}

// compare loads the engine library the program was built with, also when
// it runs in a folder where no library lies and no search path names one.
TEST_F(BrellinCli, CompareFindsItsLibraryFromAnyFolder) {
    const std::string holder = (kSamples / "live-holder.pgm").string();
    const std::string other = (kSamples / "live-other.pgm").string();
    // The whole output line is compared exactly, so any change in how the engine grades these
    // three sample images fails this test.
    const auto r = run({"compare", "Compare3FP", holder, holder, other});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status=0 grade1=10 grade2=100 grade3=10\n");
}

TEST_F(BrellinCli, HelpListsEveryCommand) {
    const auto r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // Each command must appear with two spaces before and one after its name, as a usage line lays
    // it out.
    for (const char* command : {"extract", "match", "compare", "dump", "draw", "eval"})
        EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

TEST_F(BrellinCli, DumpWritesEveryStageFile) {
    const auto r = run({"dump", (kSamples / "live-holder.pgm").string(), "--out", path("live")});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("status=0 length=", 0), 0u) << r.out;
    // Sizes follow from the 248x292 input: padded 264x304, halved 132x152, and 33x38 blocks (264 /
    // 8 by 304 / 8).
    const struct {
        const char* name;
        int32_t width, height;
    } rasters[] = {
        {"03_prenorm", 248, 292}, {"04_padded", 264, 304}, {"06_half", 132, 152},   {"07_dir", 132, 152},
        {"07_clarity", 132, 152}, {"08_dir", 132, 152},    {"09_smooth", 264, 304}, {"10_half", 132, 152},
        {"11_dir", 132, 152},     {"11_clarity", 132, 152}, {"12_smooth", 264, 304}, {"13_blockdir", 33, 38},
        {"14_class", 33, 38},     {"15_period", 33, 38},   {"16_ridge", 264, 304},  {"18_skeleton", 264, 304},
        {"19_labels", 264, 304},
    };
    for (const auto& raster : rasters) {
        SCOPED_TRACE(raster.name);
        const std::string bytes = tooltest::slurp(fs::path(path("live")) / (std::string(raster.name) + ".pgm"));
        const std::string header =
            "P5\n" + std::to_string(raster.width) + " " + std::to_string(raster.height) + "\n255\n";
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        // Exactly one byte per pixel follows the header, with nothing after it.
        EXPECT_EQ(bytes.size(), header.size() + static_cast<std::size_t>(raster.width * raster.height));
    }
    for (const char* text : {"15_deviation.txt", "17_quality.txt", "21_length.txt", "22_status.txt"}) {
        SCOPED_TRACE(text);
        const std::string line = tooltest::slurp(fs::path(path("live")) / text);
        ASSERT_FALSE(line.empty());
        // Each text file is a single line whose only newline is its last character.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    // The status file must begin with the same 0 that stdout reports as status=0.
    EXPECT_EQ(tooltest::slurp(fs::path(path("live")) / "22_status.txt").rfind("0 ", 0), 0u);
    // The live path gives a 400-byte template.
    EXPECT_EQ(tooltest::slurp(fs::path(path("live")) / "21_template.bin").size(), 400u);
    // The resampled stage is written only on the --card600 path.
    EXPECT_FALSE(fs::exists(fs::path(path("live")) / "00_resampled.pgm"));

    // The 600 dpi card path adds the resampled image; its template has 600 bytes.
    const auto card = synth::renderImpression(synth::renderMaster(synth::makeFinger(synth::kHolderFinger)),
                                              {}, 520, 588, 600);
    // Written without a header, so --size must give the dimensions.
    imageio::writeFileBytes(path("card.raw"), card.pixels);
    const auto c = run({"dump", path("card.raw"), "--size", "520x588", "--card600", "--out", path("card")});
    ASSERT_EQ(c.status, 0) << c.err;
    // Only the 15-byte header "P5\n432 490\n255\n" is compared, which fixes the resampled size at
    // 432x490.
    EXPECT_EQ(tooltest::slurp(fs::path(path("card")) / "00_resampled.pgm").substr(0, 15), "P5\n432 490\n255\n");
    EXPECT_EQ(tooltest::slurp(fs::path(path("card")) / "21_template.bin").size(), 600u);
}

TEST_F(BrellinCli, ExtractMatchAndDraw) {
    // live-holder and scan-1 are different impressions of the holder's finger, so this pair should
    // match.
    const auto holder = run({"extract", (kSamples / "live-holder.pgm").string(), "-o", path("holder.tpl")});
    ASSERT_EQ(holder.status, 0) << holder.err;
    const auto again = run({"extract", (kSamples / "scanner" / "scan-1.pgm").string(), "-o", path("again.tpl")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(fs::file_size(path("holder.tpl")), 400u);

    const auto m = run({"match", path("holder.tpl"), path("again.tpl")});
    EXPECT_EQ(m.status, 0) << m.err;
    int status = -1, score = -1, pairs = -1, grade = -1;
    // All four fields must be parsed from the single output line.
    ASSERT_EQ(std::sscanf(m.out.c_str(), "status=%d score=%d pairCount=%d grade=%d", &status, &score, &pairs, &grade),
              4)
        << m.out;
    EXPECT_EQ(status, 0);
    // 1600 is the same threshold the evaluation reports as "score > 1600".
    EXPECT_GT(score, 1600);
    EXPECT_GT(grade, 40);

    const auto d = run({"draw", (kSamples / "live-holder.pgm").string(), "-o", path("m.png")});
    ASSERT_EQ(d.status, 0) << d.err;
    // Bytes 1 to 3 of every PNG signature spell "PNG".
    EXPECT_EQ(tooltest::slurp(path("m.png")).substr(1, 3), "PNG");
    const auto drawn = imageio::readGreyImage(path("m.png"));
    // By default the drawing is twice the input's width and height.
    EXPECT_EQ(drawn.width, 2 * 248);
    EXPECT_EQ(drawn.height, 2 * 292);
}

TEST_F(BrellinCli, EvalOnASmallGeneratedSet) {
    // Three fingers from seeds 21, 22 and 23, with two impressions each: 101_1.pgm to 103_2.pgm.
    synth::writeEvaluationSet(path("set"), 3, 2, {248, 292}, 21);
    for (const char* scenario : {"live", "card"}) {
        SCOPED_TRACE(scenario);
        const auto r = run({"eval", path("set"), "--scenario", scenario, "--csv", path("scores.csv"), "--det",
                            path("det.png"), "--threads", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* figure : {"EER: ", "FMR100: ", "FMR1000: ", "ZeroFMR: ", "score > 1600"})
            EXPECT_NE(r.out.find(figure), std::string::npos) << figure;
        // 3 fingers x 2 impressions: 3 genuine pairs, 3 impostor pairs of first impressions.
        EXPECT_NE(r.out.find("comparisons: 3 genuine, 3 impostor"), std::string::npos) << r.out;
        const std::string csv = tooltest::slurp(path("scores.csv"));
        // Seven lines: the header plus 3 genuine and 3 impostor rows.
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
        EXPECT_EQ(csv.rfind("kind,gallery,probe,status,score\n", 0), 0u);
        EXPECT_NE(csv.find("genuine,101_1.pgm,101_2.pgm,0,"), std::string::npos) << csv;
        EXPECT_EQ(tooltest::slurp(path("det.png")).substr(1, 3), "PNG");
    }
    // No --scenario is given here, so the command's default scenario is used.
    const auto all = run({"eval", path("set"), "--all-impostors", "--csv", path("scores.csv"), "--det",
                          path("det.png")});
    ASSERT_EQ(all.status, 0) << all.err;
    // Every cross-finger pair: 15 pairs in all, 3 of them genuine.
    EXPECT_NE(all.out.find("comparisons: 3 genuine, 12 impostor"), std::string::npos) << all.out;
}

TEST_F(BrellinCli, EvalGoesOnPastAnUnreadableImage) {
    synth::writeEvaluationSet(path("set"), 3, 2, {248, 292}, 21);
    // Halving the file keeps the PNM header intact but truncates the pixel data.
    auto cut = imageio::readFileBytes(path("set/102_2.pgm"));
    cut.resize(cut.size() / 2);
    imageio::writeFileBytes(path("set/102_2.pgm"), cut);
    const auto r = run({"eval", path("set"), "--csv", path("scores.csv"), "--det", path("det.png"), "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("102_2.pgm: PNM pixel data is cut short"), std::string::npos) << r.err;
    // The one unreadable image counts once as gallery and once as probe, since every image plays
    // both roles.
    EXPECT_NE(r.out.find("extraction failures: 1 as gallery, 1 as probe (1 unreadable)"), std::string::npos) << r.out;
    // Its genuine pair is a failure scored 0, as for an image without a template.
    EXPECT_NE(r.out.find("comparisons: 3 genuine, 3 impostor, 1 failed"), std::string::npos) << r.out;
    const std::string csv = tooltest::slurp(path("scores.csv"));
    // The failed genuine pair is recorded with status -1 and score 0.
    EXPECT_NE(csv.find("genuine,102_1.pgm,102_2.pgm,-1,0\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("genuine,101_1.pgm,101_2.pgm,0,"), std::string::npos) << csv;
}

TEST_F(BrellinCli, PlotComparesScoreFiles) {
    synth::writeEvaluationSet(path("set"), 3, 2, {248, 292}, 21);
    for (const char* scenario : {"live", "card"}) {
        const auto r = run({"eval", path("set"), "--scenario", scenario, "--csv", path(std::string(scenario) + ".csv"),
                            "--det", path("det.png")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Each --label names the score file in the same position.
    const auto r = run({"plot", path("live.csv"), path("card.csv"), "--det", path("both.png"), "--label",
                        "live scans", "--label", "card windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("live scans: EER "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("card windows: EER "), std::string::npos) << r.out;
    const auto picture = imageio::readGreyImage(path("both.png"));
    // The DET picture is 640x560 whatever the number of curves.
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 560);
    // Without labels the file names name the curves.
    const auto unlabelled = run({"plot", path("live.csv"), path("card.csv"), "--det", path("both.png")});
    // Without labels, a curve is named by its file name without the .csv extension.
    EXPECT_NE(unlabelled.out.find("live: EER "), std::string::npos) << unlabelled.out;

    // Has no score header, so it is not a score file.
    imageio::writeFileBytes(path("other.csv"), std::vector<uint8_t>{'a', ',', 'b', '\n'});
    const std::string bad = "kind,gallery,probe,status,score\ngenuine,1.tif,2.tif,0,high\n";
    imageio::writeFileBytes(path("bad.csv"), std::vector<uint8_t>(bad.begin(), bad.end()));
    // Holds only genuine scores.
    const std::string half = "kind,gallery,probe,status,score\ngenuine,1.tif,2.tif,0,2000\n";
    imageio::writeFileBytes(path("half.csv"), std::vector<uint8_t>(half.begin(), half.end()));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"plot", path("live.csv"), path("missing.csv"), "--det", path("x.png")}, "missing.csv: cannot open file"},
        {{"plot", path("other.csv"), "--det", path("x.png")}, "not a score file"},
        {{"plot", path("bad.csv"), "--det", path("x.png")}, "bad.csv:2: expected genuine or impostor and a score"},
        {{"plot", path("half.csv"), "--det", path("x.png")}, "needs both genuine and impostor scores"},
        {{"plot", path("live.csv"), path("card.csv"), "--det", path("x.png"), "--label", "one"}, "one --label per"},
        {{"plot", path("live.csv")}, "--det is required"},
        {{"plot", "--det", path("x.png")}, "one or more score files"},
        {{"plot", path("live.csv"), "--det", path("no/such/folder/x.png")}, "cannot write PNG"},
    };
    // Each of these must exit with 2 and name the reason on stderr.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto e = run(c.args);
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
    }
}

}  // namespace
