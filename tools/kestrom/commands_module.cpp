// The module entry of the bridge commands: argument parsing and the error
// messages of check and scan.
#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include "commands.h"
#include "commands_module.h"

namespace fcc::kestromtool {
namespace {

// Each Arguments is built with the options of that command that take a value. Errors are printed
// here with the command's name, and every path that does not return a command's own status returns
// kExitError.
int32_t run(const char* command, int32_t argc, char* const* argv) {
    const std::string name = command;
    const std::span<char* const> rest(argv, static_cast<std::size_t>(argc));
    try {
        if (name == "check") return runCheck(cli::Arguments(rest, {"--card", "--layout", "--live", "--live-size"}, {}));
        if (name == "scan") return runScan(cli::Arguments(rest, {"-o", "--timeout", "--device"}, {}));
        // Reached only for a name other than check or scan; falls through to the error status.
        std::fprintf(stderr, "kestrom: unknown command '%s' (try kestrom --help)\n", command);
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "kestrom %s: %s (try kestrom --help)\n", command, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom %s: %s\n", command, e.what());
    }
    return cli::kExitError;
}

}  // namespace
}  // namespace fcc::kestromtool

#if defined(_WIN32)
#define FCC_MODULE_ENTRY __declspec(dllexport)
#else
#define FCC_MODULE_ENTRY __attribute__((visibility("default")))
#endif
// Exported unmangled, so the program can find it by the name in kCommandsEntry; the version field
// lets the loader refuse a module whose table differs.
extern "C" FCC_MODULE_ENTRY const FccKestromCommands fcc_kestrom_commands_v1 = {
    fcc::kestromtool::kFccKestromCommandsVersion, fcc::kestromtool::run};
