// brellin: the fingerprint engine from the command line.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "common/cli/command_line.h"
#include "brellin/commands.h"
#include "common/cli/platform.h"

namespace {

// One help text serves every command; each help request prints the whole of it.
constexpr const char* kHelp =
    "usage: brellin COMMAND [ARGUMENTS]\n"
    "\n"
    "Images may be BMP, PGM, PNG, TIFF or JPEG; with --size WxH an image\n"
    "file is read as bare grey bytes of that size instead.\n"
    "\n"
    "  extract IMAGE -o TEMPLATE [--size WxH] [--template-size 256|400|600]\n"
    "          [--card-copy | --card600] [--format native|iso|ansi [--dpi N] [--finger N]]\n"
    "      make a template: the live path at the image's own size (default size 400),\n"
    "      or a card path (600 bytes): --card-copy cuts the image to even size,\n"
    "      --card600 resamples a 600 dpi card image to 500 dpi; --format iso or ansi\n"
    "      writes an ISO 19794-2:2005 or ANSI 378-2004 record (stating N dpi, default\n"
    "      500, and finger position N, default 0)\n"
    "  extract IMAGE|DIR... -o OUTDIR [--threads N] [the options above]\n"
    "      every image (folders: their bmp, pgm, png and tif files) to OUTDIR/NAME.tpl\n"
    "      (.iso, .ansi), on N threads (default every core); lists refused images\n"
    "  convert IN -o OUT --format native|iso|ansi [--view N] [--template-size 400|600]\n"
    "          [--image-size WxH] [--dpi N] [--finger N]\n"
    "      turn a template file into another kind: a record's finger view N (default 0)\n"
    "      into an engine template, or an engine template into a record (image size\n"
    "      by default from the template's centre); a view becomes by default the\n"
    "      smallest engine form that holds its minutiae (400 bytes: 80, 600 bytes: 140),\n"
    "      minutiae beyond the form's limit are dropped (lowest quality first) and\n"
    "      counted in the line it prints\n"
    "  match FIRST SECOND\n"
    "      compare two template files: engine templates (400 or 600 bytes) or ISO /\n"
    "      ANSI records, told by their bytes; prints status=S score=RAW pairCount=N grade=G\n"
    "  compare EXPORT LIVE CARD [CARD2] [--live-size WxH] [--card-size WxH] [--card2-size WxH]\n"
    "      run one engine export on image files: Compare3FP, Compare3FP2 (two cards),\n"
    "      CompareLiveFPwithIDCardFP, CompareLiveFPwithIDCardFP2,\n"
    "      CompareLiveFPwithIDCardFP600\n"
    "  dump IMAGE --out DIR [--size WxH] [--template-size 400|600] [--card-copy | --card600]\n"
    "      run one extraction and write every working raster (PGM), figure (text)\n"
    "      and the template (21_template.bin) into DIR\n"
    "  draw IMAGE -o OUT.png [--size WxH] [--template-size 400|600] [--card-copy | --card600]\n"
    "          [--template FILE] [--scale N]\n"
    "      the image with its minutiae: endings as circles, bifurcations as\n"
    "      squares, each with a short line in its direction\n"
    "  eval DIR [--scenario live|card] [--all-impostors] [--csv FILE] [--det FILE]\n"
    "          [--threads N]\n"
    "      the FVC protocol on FINGER_IMPRESSION images (e.g. 101_1.tif): EER, FMR100,\n"
    "      FMR1000, ZeroFMR, and FMR/FNMR at the card check's threshold (score > 1600);\n"
    "      scores to --csv (default scores.csv), DET curve to --det (default det.png,\n"
    "      none in a build that cannot draw);\n"
    "      an unreadable image is named and counted as a failure to enrol\n"
    "  plot SCORES.csv... --det OUT.png [--label NAME]... [--title TEXT]\n"
    "      the DET curves of several score files of eval in one picture, each with\n"
    "      its EER, and a legend (one --label per file; default: the file names)\n"
    "\n"
    "Exit status: 0 success; 1 the engine refused (no template, comparison failed);\n"
    "2 bad command line, unreadable input or unwritable output.\n";

}  // namespace

// Dispatches on the command word and passes each command only the arguments after that word. The
// command's return value becomes the exit status, and every exception becomes the error status.
int main(int programArgc, char** programArgv) {
    fcc::cli::Utf8Arguments arguments(programArgc, programArgv);
    const int argc = arguments.count();
    char** const argv = arguments.values();
    using namespace fcc::cli;
    // With no command word at all, the program exits with the error status rather than showing
    // help.
    if (argc < 2) {
        std::fputs("brellin: no command given (try brellin --help)\n", stderr);
        return kExitError;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    // The span covers argv[2] onward, so every command sees its own arguments starting at index 0.
    const std::span<char* const> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    // A --help or -h anywhere after the command prints help and exits with success before the
    // command parses anything. For example, brellin extract --help succeeds even without -o. An
    // argument whose value is exactly "-h" is caught here as well.
    for (char* const arg : rest)
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kHelp, stdout);
            return kExitOk;
        }
    try {
        if (command == "extract") return runExtract(rest);
        if (command == "match") return runMatch(rest);
        if (command == "convert") return runConvert(rest);
        if (command == "compare") return runCompare(rest);
        if (command == "dump") return runDump(rest);
        if (command == "draw") return runDraw(rest);
        if (command == "eval") return runEval(rest);
        if (command == "plot") return runPlot(rest);
        std::fprintf(stderr, "brellin: unknown command '%s' (try brellin --help)\n", command.c_str());
        return kExitError;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "brellin %s: %s (try brellin --help)\n", command.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brellin %s: %s\n", command.c_str(), e.what());
    }
    // Both kinds of exception end here with the error status, since neither handler returns.
    return kExitError;
}
