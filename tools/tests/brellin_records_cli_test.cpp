// `brellin` with standard records and many images: extract --format,
// convert and match across the three kinds of template file, bad records
// refused with exit 2, and batch extraction (same bytes as one image at a
// time, refused images listed with exit 1, bad input exit 2).
#include <gtest/gtest.h>

#include <cstdio>

#include "imaging/image.h"
#include "run_tool.h"

namespace fs = std::filesystem;
using namespace fcc;
using fcc::tooltest::runTool;
using fcc::tooltest::ScratchDir;

namespace {

// Runs the brellin program as a child process for each case and checks its exit status, standard
// output and standard error. The fixture gives each test a scratch folder named after the test and
// runs the tool with that folder as its working directory. It offers two helpers: extract, which
// writes a template in a chosen format and expects exit 0, and score, which runs match and reads
// the score it prints. Template files made by extract feed the match, convert and draw cases, so a
// failed extraction shows up first as an exit-status failure.
const std::string kTool = FCC_BRELLIN_TOOL;
const fs::path kSamples = fs::path(FCC_SOURCE_DIR) / "samples";
const std::string kHolder = (kSamples / "live-holder.pgm").string();
const std::string kAgain = (kSamples / "scanner" / "scan-1.pgm").string();
const std::string kOther = (kSamples / "live-other.pgm").string();

class BrellinRecordsCli : public ::testing::Test {
protected:
    BrellinRecordsCli() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    tooltest::ToolRun run(const std::vector<std::string>& args) { return runTool(kTool, args, dir_.path()); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Returns the output path even when extraction failed; the EXPECT records the failure, and
    // later reads of the file fail on their own.
    std::string extract(const std::string& image, const std::string& name, const std::string& format) {
        const auto r = run({"extract", image, "-o", path(name), "--format", format});
        EXPECT_EQ(r.status, 0) << r.err;
        return path(name);
    }
    // Reads both numbers from the "status=%d score=%d" form of the output; if sscanf fills fewer
    // than two fields the count check fails and the returned score stays -1.
    int score(const std::string& a, const std::string& b) {
        const auto r = run({"match", a, b});
        int status = -1, value = -1;
        EXPECT_EQ(std::sscanf(r.out.c_str(), "status=%d score=%d", &status, &value), 2) << r.out << r.err;
        return value;
    }
    ScratchDir dir_;
};

// Every mix of the three kinds compares as the engine templates do, and a
// record converted back is the engine template apart from its quality and
// flag bytes.
TEST_F(BrellinRecordsCli, ThreeKindsOfTemplateFileMatchAlike) {
    // Index 0, 1 and 2 of holder and again are the native, ISO and ANSI files, in the order of
    // kinds; the conversion loop below relies on this order.
    const std::string kinds[] = {"native", "iso", "ansi"};
    std::vector<std::string> holder, again;
    for (const auto& kind : kinds) {
        holder.push_back(extract(kHolder, "holder." + kind, kind));
        again.push_back(extract(kAgain, "again." + kind, kind));
    }
    // The native-to-native score is the reference: all nine format pairs, native with native
    // included, must equal it exactly, not merely pass the threshold.
    const int native = score(holder[0], again[0]);
    EXPECT_GT(native, 1600);
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) EXPECT_EQ(score(holder[a], again[b]), native) << kinds[a] << kinds[b];

    const std::string original = tooltest::slurp(holder[0]);
    // k is 1 for the ISO record and 2 for the ANSI record; only bytes 13 to 17 and from 32 to the
    // end are compared, so the other bytes may differ.
    for (const std::size_t k : {1u, 2u}) {
        // Both iterations write to the same back.tpl, so each conversion overwrites the previous
        // one before it is read.
        const auto r = run({"convert", holder[k], "-o", path("back.tpl"), "--format", "native"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string back = tooltest::slurp(path("back.tpl"));
        ASSERT_EQ(back.size(), 400u);
        EXPECT_EQ(back.substr(13, 5), original.substr(13, 5));
        EXPECT_EQ(back.substr(32), original.substr(32));
    }
    // Native to a record: the same record extraction writes.
    const auto r = run({"convert", holder[0], "-o", path("converted.iso"), "--format", "iso", "--image-size", "248x292"});
    // The size given to convert is 248 x 292, the holder image's size as the outside-image message
    // below confirms; a failed convert would leave converted.iso missing, so the assertion stops
    // the test first.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::slurp(path("converted.iso")), tooltest::slurp(holder[1]));
}

TEST_F(BrellinRecordsCli, BadRecordsAndOptionsRefused) {
    // The holder's ISO record is the base for three damaged copies; each copy changes one thing,
    // so each refusal has one cause.
    const std::string iso = extract(kHolder, "holder.iso", "iso");
    std::string bytes = tooltest::slurp(iso);
    // Keeps only the first 60 bytes; the match case expects its refusal message to contain
    // "declares".
    imageio::writeFileBytes(path("cut.iso"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60));
    std::string version = bytes;
    // Byte 5 lies in the record's version field; setting it to '3' makes the version read " 30",
    // the text the refusal quotes.
    version[5] = '3';
    imageio::writeFileBytes(path("v30.iso"), std::vector<uint8_t>(version.begin(), version.end()));
    std::string outside = bytes;
    outside[28] = static_cast<char>(0x7F);  // first minutia's x far right
    imageio::writeFileBytes(path("outside.iso"), std::vector<uint8_t>(outside.begin(), outside.end()));
    // Each case pairs arguments with a fragment that standard error must contain; every case must
    // end with exit 2.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"match", path("cut.iso"), iso}, "declares"},
        {{"match", iso, path("v30.iso")}, "version ' 30'"},
        {{"match", path("outside.iso"), iso}, "outside the 248 x 292 image"},
        {{"convert", iso, "-o", path("x.tpl")}, "--format is required"},
        {{"convert", iso, "-o", path("x.tpl"), "--format", "iso", "--view", "1"}, "finger view 1"},
        {{"convert", iso, "-o", path("x.tpl"), "--format", "pdf"}, "native, iso or ansi"},
        {{"extract", kHolder, "-o", path("x.tpl"), "--dpi", "1000"}, "--format iso or ansi"},
        {{"draw", kHolder, "-o", path("x.png"), "--template", path("cut.iso")}, "truncated"},
    };
    for (const auto& c : cases) {
        // The trace names the command and expected message, so a failing case can be told apart in
        // the output.
        SCOPED_TRACE(c.args[0] + " " + c.message);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Several cases name x.tpl as output; none may leave it behind, so a refused command writes no
    // file.
    EXPECT_FALSE(fs::exists(path("x.tpl")));
}

// A folder and a file in one run: the files are byte for byte what the
// one-image command writes; an unreadable and a too small image are listed
// as refused and make the exit status 1.
TEST_F(BrellinRecordsCli, BatchExtractionIntoAFolder) {
    // The input folder holds two good images, a three-byte file named .png, a 10 x 12 image and a
    // text file; with kAgain on the command line that is five images, as the summary expects, so
    // notes.txt is not counted.
    fs::create_directories(path("in"));
    fs::copy_file(kHolder, path("in/holder.pgm"));
    fs::copy_file(kOther, path("in/other.pgm"));
    imageio::writeFileBytes(path("in/broken.png"), std::vector<uint8_t>{1, 2, 3});
    imageio::writePgm(path("in/small.pgm"), imageio::GreyImage{10, 12, std::vector<uint8_t>(120, 200)});
    imageio::writeFileBytes(path("in/notes.txt"), std::vector<uint8_t>{'x'});
    // Both formats run the same batch with two threads, into separate output folders.
    for (const char* format : {"native", "ansi"}) {
        SCOPED_TRACE(format);
        const std::string out = path(std::string("out-") + format);
        const auto r = run({"extract", path("in"), kAgain, "-o", out, "--format", format, "--threads", "2"});
        // Exit 1 marks a batch that finished with some images refused, unlike exit 2 for bad
        // input.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("refused: " + path("in/broken.png") + ": unreadable"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("refused: " + path("in/small.pgm") + ": status 108"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("images: 5, done: 3, refused: 2"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar off a terminal
        // Output files take the image's stem plus .tpl for native or .ansi for ANSI; scan-1 comes
        // from kAgain, which lies outside the folder.
        const std::string ext = std::string(".") + (std::string(format) == "native" ? "tpl" : "ansi");
        const struct {
            std::string image, name;
        } written[] = {{kHolder, "holder"}, {kOther, "other"}, {kAgain, "scan-1"}};
        for (const auto& w : written) {
            // The single-image extraction writes into the scratch folder's root, not into out, so
            // the count below is unaffected; single + ext is overwritten for each image.
            const std::string single = extract(w.image, "single" + ext, format);
            EXPECT_EQ(tooltest::slurp(out + "/" + w.name + ext), tooltest::slurp(single)) << w.name;
        }
        // Exactly three files: the refused images and notes.txt leave nothing in the output
        // folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 3);
    }
}

// Every case is refused before extraction: a missing input, an empty folder, two inputs that share
// the stem live-holder and so one output name, an output path that is an existing file, and a
// negative thread count.
TEST_F(BrellinRecordsCli, BatchBadInputIsExit2) {
    fs::create_directories(path("empty"));
    fs::create_directories(path("a"));
    fs::copy_file(kHolder, path("a/live-holder.pgm"));
    imageio::writeFileBytes(path("file"), std::vector<uint8_t>{'x'});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"extract", kHolder, path("missing"), "-o", path("out")}, "no such image file or folder"},
        {{"extract", path("empty"), "-o", path("out")}, "no image files"},
        {{"extract", path("a"), kHolder, "-o", path("out")}, "would both write"},
        {{"extract", kHolder, kOther, "-o", path("file")}, "output folder"},
        {{"extract", kHolder, kOther, "-o", path("out"), "--threads", "-1"}, "--threads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // No case may create the output folder.
    EXPECT_FALSE(fs::exists(path("out")));
}

}  // namespace
