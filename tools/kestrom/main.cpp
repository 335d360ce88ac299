// kestrom: the scanner bridge from the command line, used exactly as a host
// program uses it. The commands that use the bridge are in a module loaded
// for them (commands_module.h).
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <string>

#include "commands.h"
#include "commands_module.h"
#include "common/modules/module_loader.h"
#include "common/cli/platform.h"

using namespace fcc;

namespace {

// The same codes as the help text promises; status 1 (no match) comes only from the check command
// inside the module.
constexpr int kExitOk = 0;
constexpr int kExitError = 2;

constexpr const char* kHelp =
    "usage: kestrom COMMAND [ARGUMENTS]\n"
    "\n"
    "  check --card CARD --layout N --live LIVE [--live-size WxH]\n"
    "      the card check: reads the 300 dpi card scan (BMP, PNG, TIFF or JPEG, told\n"
    "      by its content), cuts out the fingerprint window of layout N (1 to 4) and\n"
    "      matches it with\n"
    "      the live image (248x292: BMP, PGM, PNG, TIFF or JPEG; a .raw file or --live-size\n"
    "      for bare grey bytes). Prints one line: STATUS_TEXT score=RAW\n"
    "      Exit status: 0 match, 1 no match, 2 any error (reason on stderr).\n"
    "  scan -o DIR [--timeout MS] [--device auto|reader|simulated]\n"
    "      opens the scanner, scans once, closes it and writes DIR/finger.bmp and\n"
    "      DIR/finger.raw. Prints the status text; stderr tells the device used (the\n"
    "      reader's name, or the simulated scanner and its image folder), why none\n"
    "      could be opened, and the reader's requests (place the finger again: too\n"
    "      short). --timeout: 1 to 170000 ms, default 5000 (readers stop a capture\n"
    "      after about three minutes). --device (default: $KESTROM_SCANNER, else\n"
    "      auto): auto takes a reader that delivers images, the simulated scanner\n"
    "      only when no reader of any kind is attached. Ctrl-C cancels the scan\n"
    "      (USER_CANCEL, nothing written). Exit status: 0 scanned, 2 error or cancel.\n"
    "  serve [--listen ADDR:PORT] [--allow-origin ORIGIN]...\n"
    "      the agent for browser pages: the card check, the scanner and the operator\n"
    "      page over HTTP on the loopback interface (default 127.0.0.1:8731) until\n"
    "      stopped. ORIGIN (e.g. https://counter.example) names a page allowed to\n"
    "      call it; may be repeated.\n";

}  // namespace

// Arguments are turned into UTF-8 first. serve is handed over before the help scan, unknown
// commands are refused before the module loads, and only check and scan load the commands module,
// so help and usage errors need none of its libraries.
int main(int programArgc, char** programArgv) {
    fcc::cli::Utf8Arguments arguments(programArgc, programArgv);
    const int argc = arguments.count();
    char** const argv = arguments.values();
    if (argc < 2) {
        std::fputs("kestrom: no command given (try kestrom --help)\n", stderr);
        return kExitError;
    }
    const std::string command = argv[1];
    // argc is at least 2 here, so argc - 2 cannot go negative; an empty rest is a valid
    // zero-length span.
    const std::span<char* const> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    // The agent answers its own --help.
    if (command == "serve") return kestromtool::runServe(rest);
    bool help = command == "--help" || command == "-h" || command == "help";
    // --help or -h anywhere after the command wins, even among the options of check or scan, and
    // nothing is run.
    for (char* const arg : rest) help = help || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    // Refused here so that a mistyped command never loads the commands module.
    if (command != "check" && command != "scan") {
        std::fprintf(stderr, "kestrom: unknown command '%s' (try kestrom --help)\n", command.c_str());
        return kExitError;
    }
    try {
        // An exception from loading the module or finding its entry is reported in the catch
        // below, with the command's name.
        const auto* commands = static_cast<const FccKestromCommands*>(
            modules::moduleEntry(kestromtool::kCommandsModule, kestromtool::kCommandsEntry));
        // Refuses a module built with another layout of FccKestromCommands before its run pointer
        // is called.
        if (commands->version != kestromtool::kFccKestromCommandsVersion) {
            std::fprintf(stderr, "kestrom: the commands module does not fit this program\n");
            return kExitError;
        }
        // rest points into the array held by arguments, which lives until main returns, so the
        // module may use it for the whole call.
        return commands->run(command.c_str(), static_cast<int32_t>(rest.size()), rest.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom %s: %s\n", command.c_str(), e.what());
        return kExitError;
    }
}
