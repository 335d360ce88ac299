// Every input the fuzzers found a fault with (fuzz/regressions/TARGET/) and
// every seed (fuzz/corpus/TARGET/), run again through its target's body: no
// sanitizer report, no broken contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace fcc::fuzz {
namespace {

namespace fs = std::filesystem;

// name is the directory name under fuzz/regressions and fuzz/corpus as well as the test name.
struct Target {
    const char* name;
    void (*body)(Input);
};

constexpr Target kTargets[] = {
    {"fuzz_bmp_file", &fuzzBmpFile},
    {"fuzz_card_window", &fuzzCardWindow},
    {"fuzz_engine_exports", &fuzzEngineExports},
    {"fuzz_templates", &fuzzTemplates},
    {"fuzz_records", &fuzzRecords},
    {"fuzz_finger_match", &fuzzFingerMatch},
    {"fuzz_read_bmp", &fuzzReadBmp},
    {"fuzz_read_pnm", &fuzzReadPnm},
    {"fuzz_read_png", &fuzzReadPng},
    {"fuzz_read_tiff", &fuzzReadTiff},
    {"fuzz_read_jpeg", &fuzzReadJpeg},
    {"fuzz_agent_requests", &fuzzAgentRequests},
};

std::vector<fs::path> inputsOf(const fs::path& dir) {
    std::vector<fs::path> files;
    // With the error_code form a missing directory yields no files instead of throwing, so a
    // target with no regressions simply runs none.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Sorted because directory order is unspecified, keeping the replay order the same on each
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Raw bytes, whitespace included; a file that cannot be opened gives an empty input.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Replay : public testing::TestWithParam<Target> {
protected:
    void replay(const char* kind) {
        const fs::path dir = fs::path(FCC_SOURCE_DIR) / "fuzz" / kind / GetParam().name;
        for (const fs::path& file : inputsOf(dir)) {
            // Names the file in any gtest failure reported while it runs.
            SCOPED_TRACE(file.string());
            const std::vector<uint8_t> bytes = bytesOf(file);
            // The vector converts to the body's span without copying.
            GetParam().body(bytes);
        }
    }
};

TEST_P(Replay, Regressions) { replay("regressions"); }
TEST_P(Replay, Seeds) { replay("corpus"); }

// The empty input and single bytes: the shortest inputs every body must take.
TEST_P(Replay, ShortInputs) {
    GetParam().body({});
    // For bodies that read fields with InputReader, every field after this one byte reads as zero.
    for (const uint8_t byte : {0x00, 0x03, 0x06, 0xFF}) {
        const std::vector<uint8_t> one{byte};
        GetParam().body(one);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace fcc::fuzz
