// `kestrom scan` as an operator meets it: the device it chooses and names,
// readers that cannot be used, the reader's requests, time-outs and Ctrl-C.
// Real readers are libfprint's virtual ones (no hardware): the image reader
// fed from this process, and one that cannot deliver images.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "imaging/image.h"
#include "run_tool.h"
#include "virtual_image_feeder.h"

// Runs kestrom scan as its own process with an environment the test controls, and checks which
// device is chosen and named, the reader's retry request, time-outs and cancelling with SIGINT.
// ScanRun forks and execs the tool with standard output and error sent to files in the scratch
// folder; the test can wait for text on standard error and send a signal, and finish reaps the
// process and collects the status and both files. The KestromScan fixture prepares an image folder
// for the simulated scanner. Reader tests attach a VirtualReaderSocket, whose path goes into the
// reader's variable, and optionally a VirtualImageFeeder that sends packets to it.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace fcc;
using fcc::tooltest::ScratchDir;
using fcc::tooltest::slurp;

namespace {

const std::string kTool = FCC_KESTROM_TOOL;

// The program's environment with some variables set (value) or removed
// (nullopt); the readers' variables are removed unless set.
using Environment = std::map<std::string, std::optional<std::string>>;

class ScanRun {
public:
    // Reader and scanner variables are added as unset with emplace, which keeps any value the
    // caller gave, so each run starts without a reader unless the test attaches one.
    ScanRun(const ScratchDir& scratch, const std::vector<std::string>& args, Environment environment)
        : out_(scratch / "stdout.txt"), err_(scratch / "stderr.txt") {
        for (const char* name : {"FP_VIRTUAL_IMAGE", "FP_VIRTUAL_DEVICE", "KESTROM_SCANNER", "KESTROM_SCANNER_DELAY_MS"})
            environment.emplace(name, std::nullopt);
        std::vector<std::string> variables;
        // Copies every inherited variable whose name is not a key of the map; keys with a value
        // are appended after, and keys holding nullopt are dropped, so the child never sees them.
        for (char** at = environ; *at != nullptr; ++at) {
            const std::string entry = *at;
            if (environment.count(entry.substr(0, entry.find('='))) == 0) variables.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            if (value) variables.push_back(name + "=" + *value);
        std::vector<std::string> argv{kTool, "scan"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The char* lists point into argv and variables, which live until the constructor returns;
        // the child's copy of memory keeps them valid through execve.
        auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> list;
            for (std::string& s : strings) list.push_back(s.data());
            list.push_back(nullptr);
            return list;
        };
        // Both lists are built before fork, so the child only opens files, duplicates descriptors,
        // calls execve and exits.
        std::vector<char*> argvList = pointers(argv);
        std::vector<char*> envList = pointers(variables);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The files are truncated on each run, so an earlier run in the same test leaves no
            // text behind.
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(kTool.c_str(), argvList.data(), envList.data());
            ::_exit(127);
        }
    }

    // Waits (up to 20 s) until stderr holds text.
    bool waitForError(const std::string& text) const {
        // 2000 checks 10 ms apart make the 20 s limit; the whole file is reread each time.
        for (int tick = 0; tick < 2000; ++tick) {
            if (slurp(err_).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Sends the signal to the child's process id; finish must still be called to reap it.
    void signal(int number) const { ::kill(pid_, number); }

    tooltest::ToolRun finish() {
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        tooltest::ToolRun run;
        // A normal exit gives its exit code; a process ended by a signal gives 128 plus the signal
        // number.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        run.out = slurp(out_);
        run.err = slurp(err_);
        return run;
    }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
};

class KestromScan : public ::testing::Test {
protected:
    // The constructor body runs after all members are initialised, so sample_ is ready here though
    // it is declared after dir_; the folder's one image has value 77 throughout, like sample_.
    KestromScan() : dir_("scan_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::create_directories(dir_ / "images");
        imageio::writePgm(dir_ / "images" / "1.pgm", imageio::GreyImage{248, 292, sample_});
    }
    tooltest::ToolRun scan(const std::vector<std::string>& args, Environment environment = {}) {
        // emplace keeps a folder the caller already set.
        environment.emplace("KESTROM_SCANNER_IMAGES", (dir_ / "images").string());
        return ScanRun(dir_, args, environment).finish();
    }
    std::string out() const { return (dir_ / "out").string(); }
    // Reads finger.raw from the output folder; a missing file makes readFileBytes fail.
    std::vector<uint8_t> raw() const { return imageio::readFileBytes(dir_ / "out" / "finger.raw"); }

    ScratchDir dir_;
    // sample_ is what the simulated scanner delivers and finger_ what the feeder sends to a
    // reader, so raw() shows which device scanned.
    const std::vector<uint8_t> sample_ = std::vector<uint8_t>(248 * 292, 77);
    const std::vector<uint8_t> finger_ = test_support::fingerLike(248, 292);
};

// What a case attaches: nothing, a reader that delivers images, or a reader that cannot.
enum class Attached { Nothing, ImageReader, NonImagingReader };

struct ChoiceCase {
    const char* name;
    Attached attached;
    std::vector<std::string> args;
    const char* variable;  // KESTROM_SCANNER, null = unset
    int status;
    const char* out;
    const char* err;  // part of stderr; "FOLDER" stands for the image folder
    bool readerImage;  // finger.raw is the reader's image (else the folder's)
};

class KestromScanChoice : public KestromScan, public ::testing::WithParamInterface<ChoiceCase> {};

// The automatic choice takes a reader that delivers images and names it, the
// simulated scanner (named with its folder) only when no reader is attached;
// a reader that cannot deliver images fails the scan with its name and why.
TEST_P(KestromScanChoice, UsesAndNamesTheDeviceTheRuleAllows) {
    const ChoiceCase& c = GetParam();
    std::optional<test_support::VirtualReaderSocket> socket;
    std::optional<test_support::VirtualImageFeeder> feeder;
    Environment environment;
    // An attached reader gets a socket whose path goes into the variable for its kind; the feeder
    // starts only when the case expects the reader's image, and sends it after 200 ms.
    if (c.attached != Attached::Nothing) {
        const char* variable = c.attached == Attached::ImageReader ? "FP_VIRTUAL_IMAGE" : "FP_VIRTUAL_DEVICE";
        socket.emplace(variable);
        environment[variable] = socket->path();
        if (c.readerImage) feeder.emplace(socket->path(), 248, 292, finger_, 200ms);
    }
    // KESTROM_SCANNER and --device both choose the device; in ImageReaderSimulated, --device
    // simulated overrides the variable's reader.
    if (c.variable != nullptr) environment["KESTROM_SCANNER"] = c.variable;
    std::vector<std::string> args{"-o", out()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = scan(args, environment);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, std::string(c.out) + "\n");
    std::string err = c.err;
    // Replaces the 6 characters of FOLDER with the image folder's path.
    if (const auto at = err.find("FOLDER"); at != std::string::npos) err.replace(at, 6, (dir_ / "images").string());
    EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    // On success the pixels of finger.raw show which device scanned.
    if (c.status == 0) {
        EXPECT_EQ(raw(), c.readerImage ? finger_ : sample_);
    } else {
        EXPECT_FALSE(fs::exists(out())) << "a failed scan leaves no folder it made";
    }
}

// With nothing attached, auto falls back to the simulated scanner while a reader request fails
// with DEVICE_OPEN_FAIL; with an image reader, auto picks it; a reader that cannot deliver images
// fails auto but not an explicit simulated choice.
const ChoiceCase kChoiceCases[] = {
    {"NoReaderAuto", Attached::Nothing, {}, nullptr, 0, "FUNCTION_SUCCESS",
     "kestrom scan: device: simulated scanner (images from FOLDER)\n", false},
    {"NoReaderReader", Attached::Nothing, {"--device", "reader"}, nullptr, 2, "DEVICE_OPEN_FAIL",
     "kestrom scan: no reader attached\n", false},
    {"NoReaderReaderByVariable", Attached::Nothing, {}, "reader", 2, "DEVICE_OPEN_FAIL", "no reader attached", false},
    {"ImageReaderAuto", Attached::ImageReader, {}, nullptr, 0, "FUNCTION_SUCCESS",
     "kestrom scan: device: reader \"Virtual image device for debugging\" (driver virtual_image)\n", true},
    {"ImageReaderSimulated", Attached::ImageReader, {"--device", "simulated"}, "reader", 0, "FUNCTION_SUCCESS",
     "device: simulated scanner (images from FOLDER)", false},
    {"NonImagingAuto", Attached::NonImagingReader, {}, nullptr, 2, "DEVICE_OPEN_FAIL",
     "kestrom scan: reader \"Virtual device for debugging\" cannot deliver images", false},
    {"NonImagingSimulated", Attached::NonImagingReader, {"--device", "simulated"}, nullptr, 0, "FUNCTION_SUCCESS",
     "simulated scanner", false},
};

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Devices, KestromScanChoice, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KestromScan, ReaderRequestIsShownAndTheScanGoesOn) {
    test_support::VirtualReaderSocket socket;
    // The feeder sends a retry request after 200 ms, then the image after 400 ms; the scan must
    // report the request and go on to save the image.
    test_support::VirtualImageFeeder feeder(
        socket.path(), {test_support::retryPacket(1, 200ms), test_support::imagePacket(248, 292, finger_, 400ms)});
    const auto r = scan({"-o", out(), "--device", "reader"}, {{"FP_VIRTUAL_IMAGE", socket.path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kestrom scan: place the finger again: too short\n"), std::string::npos) << r.err;
    EXPECT_EQ(raw(), finger_);
}

// No finger: each run ends as a time-out, without a word from GLib.
TEST_F(KestromScan, ReaderTimeoutIsACaptureTimeout) {
    test_support::VirtualReaderSocket socket;
    // Four runs with timeouts of 150, 170, 190 and 210 ms; no feeder is attached, so no image ever
    // arrives.
    for (int run = 0; run < 4; ++run) {
        const auto r = scan({"-o", out(), "--timeout", std::to_string(150 + 20 * run)},
                            {{"FP_VIRTUAL_IMAGE", socket.path()}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "CAPTURE_TIMEOUT\n");
        EXPECT_EQ(r.err.find("CRITICAL"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
    }
    // After all runs the output folder still does not exist.
    EXPECT_FALSE(fs::exists(out()));
}

struct InterruptCase {
    const char* name;
    bool reader;
};

class KestromScanInterrupt : public KestromScan, public ::testing::WithParamInterface<InterruptCase> {};

// Ctrl-C while the scan waits: USER_CANCEL, exit 2, the files already in the
// folder untouched, nothing new written.
TEST_P(KestromScanInterrupt, CtrlCCancelsTheScan) {
    std::optional<test_support::VirtualReaderSocket> socket;
    // The folder is set here because ScanRun is used directly, without scan().
    Environment environment{{"KESTROM_SCANNER_IMAGES", (dir_ / "images").string()}};
    // The reader case attaches a socket with no feeder and the simulated case delays its image by
    // 20 s, so in both the scan is still waiting when the signal comes.
    if (GetParam().reader) {
        socket.emplace();
        environment["FP_VIRTUAL_IMAGE"] = socket->path();
    } else {
        environment["KESTROM_SCANNER_DELAY_MS"] = "20000";
    }
    // The output folder exists beforehand with a three-byte finger.bmp; cancelling must keep it
    // and write no finger.raw.
    fs::create_directories(out());
    const std::vector<uint8_t> earlier{1, 2, 3};
    imageio::writeFileBytes(dir_ / "out" / "finger.bmp", earlier);
    ScanRun run(dir_, {"-o", out(), "--timeout", "20000"}, environment);
    // The signal is sent only once standard error says the scan is waiting, so it lands in the
    // waiting phase, not in start-up.
    ASSERT_TRUE(run.waitForError("waiting for a finger"));
    const auto sent = std::chrono::steady_clock::now();
    run.signal(SIGINT);
    const auto r = run.finish();
    // The tool must stop within 5 s of the signal, well before its 20 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "USER_CANCEL\n");
    EXPECT_NE(r.err.find("kestrom scan: cancelled"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("CRITICAL"), std::string::npos) << r.err;
    EXPECT_EQ(imageio::readFileBytes(dir_ / "out" / "finger.bmp"), earlier);
    EXPECT_FALSE(fs::exists(dir_ / "out" / "finger.raw"));
}

INSTANTIATE_TEST_SUITE_P(Devices, KestromScanInterrupt,
                         ::testing::Values(InterruptCase{"SimulatedWithDelay", false}, InterruptCase{"Reader", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Timeouts outside 1 to 170000 and unknown device names, from the option or the variable, are
// refused with exit 2 before any output folder is made.
TEST_F(KestromScan, BadChoicesAndTimeoutsAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* variable;
        const char* message;
    } cases[] = {
        {{"--timeout", "0"}, nullptr, "--timeout: expected a number from 1 to 170000"},
        {{"--timeout", "170001"}, nullptr, "--timeout: expected a number from 1 to 170000"},
        {{"--device", "camera"}, nullptr, "--device: expected auto, reader or simulated"},
        {{}, "camera", "KESTROM_SCANNER: expected auto, reader or simulated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"-o", out()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Environment environment;
        if (c.variable != nullptr) environment["KESTROM_SCANNER"] = c.variable;
        const auto r = scan(args, environment);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out()));
    }
}

}  // namespace
