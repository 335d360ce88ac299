// kestrom: the scanner bridge from the command line, used exactly as a host
// program uses it. The commands that use the bridge are in a module loaded
// for them (commands_module.h).
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <string>

#include "commands_module.h"
#include "modules/module_loader.h"

using namespace fcc;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 2;

constexpr const char* kHelp =
    "usage: kestrom COMMAND [ARGUMENTS]\n"
    "\n"
    "  check --card CARD.bmp --layout N --live LIVE [--live-size WxH]\n"
    "      the card check: reads the 300 dpi card scan (uncompressed 24-bit BMP),\n"
    "      cuts out the fingerprint window of layout N (1 to 4) and matches it with\n"
    "      the live image (248x292: BMP, PGM, PNG, TIFF or JPEG; a .raw file or --live-size\n"
    "      for bare grey bytes). Prints one line: STATUS_TEXT score=RAW\n"
    "      Exit status: 0 match, 1 no match, 2 any error (reason on stderr).\n"
    "  scan -o DIR [--timeout MS]\n"
    "      opens the scanner, scans once (default timeout 5000 ms), closes it and\n"
    "      writes DIR/finger.bmp and DIR/finger.raw. Exit status: 0 scanned, 2 error.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("kestrom: no command given (try kestrom --help)\n", stderr);
        return kExitError;
    }
    const std::string command = argv[1];
    const std::span<char* const> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    bool help = command == "--help" || command == "-h" || command == "help";
    for (char* const arg : rest) help = help || std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
    if (help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (command != "check" && command != "scan") {
        std::fprintf(stderr, "kestrom: unknown command '%s' (try kestrom --help)\n", command.c_str());
        return kExitError;
    }
    try {
        const auto* commands = static_cast<const FccKestromCommands*>(
            modules::moduleEntry(kestromtool::kCommandsModule, kestromtool::kCommandsEntry));
        if (commands->version != kestromtool::kFccKestromCommandsVersion) {
            std::fprintf(stderr, "kestrom: the commands module does not fit this program\n");
            return kExitError;
        }
        return commands->run(command.c_str(), static_cast<int32_t>(rest.size()), rest.data());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom %s: %s\n", command.c_str(), e.what());
        return kExitError;
    }
}
