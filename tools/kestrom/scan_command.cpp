// kestrom scan: opens the scanner, scans once and writes the image files.
#include <kestrom.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "imageio/image.h"

namespace fs = std::filesystem;

namespace fcc::kestromtool {

using cli::kExitError;
using cli::kExitOk;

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

}  // namespace fcc::kestromtool
