// brellin match: two template files in, the matcher's verdict out.
#include <cstdio>

#include "cli/command_line.h"
#include "brellin/commands.h"
#include "grade.h"
#include "match/matcher.h"

namespace fcc::cli {
namespace {

std::vector<uint8_t> readTemplate(const std::string& path) {
    auto bytes = imageio::readFileBytes(path);
    if (bytes.size() != 400 && bytes.size() != 600)
        throw imageio::ImageError(path + ": a template file holds 400 or 600 bytes, this one " +
                                  std::to_string(bytes.size()));
    return bytes;
}

}  // namespace

int runMatch(std::span<char* const> argv) {
    const Arguments args(argv, {}, {});
    args.expectPositional(2, "two template files FIRST SECOND");
    const auto first = readTemplate(args.positional()[0]);
    const auto second = readTemplate(args.positional()[1]);
    const brellin::MatchResult result = brellin::matchTemplates(first, second);
    std::printf("status=%d score=%d pairCount=%d grade=%d\n", result.status, result.score, result.pairCount,
                brellin::scoreGrade(result.score));
    return result.status == 0 ? kExitOk : kExitRefused;
}

}  // namespace fcc::cli
