// kestrom: the scanner bridge from the command line, used exactly as a host
// program uses it.
#include <kestrom.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "imageio/image.h"

namespace fs = std::filesystem;
using namespace fcc;
using cli::kExitError;
using cli::kExitOk;
using cli::kExitRefused;

namespace {

constexpr const char* kHelp =
    "usage: kestrom COMMAND [ARGUMENTS]\n"
    "\n"
    "  check --card CARD.bmp --layout N --live LIVE [--live-size WxH]\n"
    "      the card check: reads the 300 dpi card scan (uncompressed 24-bit BMP),\n"
    "      cuts out the fingerprint window of layout N (1 to 4) and matches it with\n"
    "      the live image (248x292: BMP, PGM, PNG or TIFF; a .raw file or --live-size\n"
    "      for bare grey bytes). Prints one line: STATUS_TEXT score=RAW\n"
    "      Exit status: 0 match, 1 no match, 2 any error (reason on stderr).\n"
    "  scan -o DIR [--timeout MS]\n"
    "      opens the scanner, scans once (default timeout 5000 ms), closes it and\n"
    "      writes DIR/finger.bmp and DIR/finger.raw. Exit status: 0 scanned, 2 error.\n";

struct CardLayout {
    int32_t column;
    int32_t row;
};
constexpr CardLayout kLayouts[] = {{700, 710}, {66, 922}, {700, 68}, {66, 280}};

// The checks a host program makes before handing a file to Convert24BmpToRaw,
// which trusts the file's header.
imageio::BmpInfo checkCardFile(const std::string& path) {
    const imageio::BmpInfo info = imageio::readBmpInfo(path);
    if (info.bitsPerPixel != 24 || info.compression != 0)
        throw imageio::ImageError(path + ": the card scan must be an uncompressed 24-bit BMP (this one has " +
                                  std::to_string(info.bitsPerPixel) + " bits per pixel, compression " +
                                  std::to_string(info.compression) + ")");
    if (info.dataOffset != 54)
        throw imageio::ImageError(path + ": the card scan's pixels must follow its 54 header bytes");
    if (info.width <= 0 || info.height <= 0 || info.width > imageio::kMaxSide || info.height > imageio::kMaxSide)
        throw imageio::ImageError(path + ": unsupported card scan size " + std::to_string(info.width) + "x" +
                                  std::to_string(info.height));
    const uint64_t stride = ((24ull * static_cast<uint64_t>(info.width) + 31) / 32) * 4;
    if (info.fileSize < 54 + stride * static_cast<uint64_t>(info.height))
        throw imageio::ImageError(path + ": the card scan's pixel data is cut short");
    return info;
}

int runCheck(const cli::Arguments& args) {
    if (!args.positional().empty()) throw cli::UsageError("unexpected argument " + args.positional()[0]);
    const std::string cardPath = args.required("--card");
    const std::string livePath = args.required("--live");
    const auto layout = static_cast<int32_t>(args.number("--layout", 0, 1, 4));
    if (!args.has("--layout")) throw cli::UsageError("option --layout is required");

    const imageio::BmpInfo card = checkCardFile(cardPath);
    const CardLayout window = kLayouts[layout - 1];
    if (card.width < window.column + KESTROM_CARD_WINDOW_WIDTH || card.height < window.row + KESTROM_CARD_WINDOW_HEIGHT)
        throw imageio::ImageError(cardPath + ": a card scan of " + std::to_string(card.width) + "x" +
                                  std::to_string(card.height) + " has no room for the window of layout " +
                                  std::to_string(layout));

    std::optional<std::string> liveSize = args.value("--live-size");
    if (!liveSize && fs::path(livePath).extension() == ".raw") liveSize = "248x292";
    const imageio::GreyImage live = cli::loadImage(livePath, liveSize);
    if (live.width != KESTROM_SCAN_WIDTH || live.height != KESTROM_SCAN_HEIGHT)
        throw imageio::ImageError(livePath + ": the live image must be 248x292, this one is " +
                                  std::to_string(live.width) + "x" + std::to_string(live.height));

    std::vector<uint8_t> raster(3 * static_cast<std::size_t>(card.width) * static_cast<std::size_t>(card.height));
    Convert24BmpToRaw(cardPath.c_str(), raster.data());
    std::vector<uint8_t> cardWindow(static_cast<std::size_t>(KESTROM_CARD_WINDOW_WIDTH) * KESTROM_CARD_WINDOW_HEIGHT);
    GetFinger8BitFromID24Bit300Dpi(raster.data(), cardWindow.data(), card.width, card.height, layout);
    int32_t score = 0;
    const int32_t status = Finger_Match(live.pixels.data(), cardWindow.data(), KESTROM_CARD_WINDOW, &score);
    std::printf("%s score=%d\n", Finger_Error(status), score);
    if (status == KESTROM_SUCCESS) return kExitOk;
    if (status == KESTROM_FINGER_MATCH_FAIL) return kExitRefused;
    std::fprintf(stderr, "kestrom check: the card check failed with status %d (%s)\n", status, Finger_Error(status));
    return kExitError;
}

int runScan(const cli::Arguments& args) {
    if (!args.positional().empty()) throw cli::UsageError("unexpected argument " + args.positional()[0]);
    const fs::path dir = args.required("-o");
    const auto timeout = static_cast<int32_t>(args.number("--timeout", 5000, 0, 600000));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw imageio::ImageError(dir.string() + ": cannot create folder");

    const int32_t opened = Finger_OpenDevice();
    if (opened != KESTROM_SUCCESS) {
        std::printf("%s\n", Finger_Error(opened));
        std::fprintf(stderr, "kestrom scan: the scanner could not be opened (status %d)\n", opened);
        Finger_CloseDevice();
        return kExitError;
    }
    imageio::GreyImage image{KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT,
                             std::vector<uint8_t>(KESTROM_SCAN_BYTES, 0)};
    const int32_t scanned = Finger_Scan(image.pixels.data(), timeout);
    Finger_CloseDevice();
    std::printf("%s\n", Finger_Error(scanned));
    if (scanned != KESTROM_SUCCESS) {
        std::fprintf(stderr, "kestrom scan: no fingerprint scanned (status %d)\n", scanned);
        return kExitError;
    }
    imageio::writeBmp8(dir / "finger.bmp", image);
    imageio::writeFileBytes(dir / "finger.raw", image.pixels);
    return kExitOk;
}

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
    try {
        if (command == "check") return runCheck(cli::Arguments(rest, {"--card", "--layout", "--live", "--live-size"}, {}));
        if (command == "scan") return runScan(cli::Arguments(rest, {"-o", "--timeout"}, {}));
        std::fprintf(stderr, "kestrom: unknown command '%s' (try kestrom --help)\n", command.c_str());
        return kExitError;
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "kestrom %s: %s (try kestrom --help)\n", command.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom %s: %s\n", command.c_str(), e.what());
    }
    return kExitError;
}
