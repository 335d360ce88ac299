// brellin match: two template files in (engine templates or ISO / ANSI
// records, in any mix), the matcher's verdict out.
#include <cstdio>

#include "brellin/commands.h"
#include "brellin/template_file.h"
#include "common/cli/command_line.h"
#include "grade.h"
#include "match/matcher.h"

namespace fcc::cli {

int runMatch(std::span<char* const> argv) {
    const Arguments args(argv, {}, {});
    args.expectPositional(2, "two template files FIRST SECOND");
    const auto first = loadTemplateFile(args.positional()[0]).bytes;
    const auto second = loadTemplateFile(args.positional()[1]).bytes;
    const brellin::MatchResult result = brellin::matchTemplates(first, second);
    std::printf("status=%d score=%d pairCount=%d grade=%d\n", result.status, result.score, result.pairCount,
                brellin::scoreGrade(result.score));
    return result.status == 0 ? kExitOk : kExitRefused;
}

}  // namespace fcc::cli
