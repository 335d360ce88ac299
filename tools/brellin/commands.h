// The subcommands of `brellin`; each takes the arguments after its name and
// returns the exit status (kExitOk, kExitRefused or kExitError).
#pragma once

#include <span>

namespace fcc::cli {

int runExtract(std::span<char* const> args);
int runMatch(std::span<char* const> args);
int runConvert(std::span<char* const> args);
int runCompare(std::span<char* const> args);
int runDump(std::span<char* const> args);
int runDraw(std::span<char* const> args);
int runEval(std::span<char* const> args);
int runPlot(std::span<char* const> args);

}  // namespace fcc::cli
