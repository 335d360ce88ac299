// kestrom scan: opens the scanner, scans once and writes the image files.
// What the scanner does (the device used, why it could not be opened, what
// the reader asks of the user) comes from the scanner SDK's event callback and
// goes to stderr; Ctrl-C cancels the scan.
#include <kestrom.h>
#include <scanner_sdk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/cli/platform.h"
#include "commands.h"
#include "imaging/image.h"
#include "interrupt_watch.h"
#include "common/cli/utf8_path.h"

namespace fs = std::filesystem;

namespace fcc::kestromtool {

using cli::kExitError;
using cli::kExitOk;

namespace {

constexpr const char* kDeviceVariable = "KESTROM_SCANNER";

// The SDK's reports during one scan command, and the cancel of a running
// capture. Events come on the main thread, the cancel on the interrupt
// watch's.
class ScanReports {
public:
    ScanReports() { NBioAPI_SetEventCallback(&ScanReports::onEvent, this); }
    ~ScanReports() { NBioAPI_SetEventCallback(nullptr, nullptr); }
    ScanReports(const ScanReports&) = delete;
    ScanReports& operator=(const ScanReports&) = delete;

    // Any thread: cancels the running capture, and the one about to start.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (capturing_ != 0) NBioAPI_CancelCapture(capturing_);
    }

    // Device reports count only while the scanner is being opened (closing
    // it opens and closes the simulated scanner as well).
    void watchOpening(bool watching) { watchingOpening_ = watching; }

    // Why the device could not be opened, each reason once.
    void printRefusals() const {
        for (const std::string& reason : refusals_) std::fprintf(stderr, "kestrom scan: %s\n", reason.c_str());
    }

private:
    static void onEvent(nbio_handle_t handle, uint32_t event, const char* text, void* data) {
        static_cast<ScanReports*>(data)->report(handle, event, text);
    }

    void report(nbio_handle_t handle, uint32_t event, const std::string& text) {
        switch (event) {
            case NBIO_EVENT_DEVICE_OPENED:
                if (!watchingOpening_) break;
                std::fprintf(stderr, "kestrom scan: device: %s\n", text.c_str());
                refusals_.clear();
                break;
            case NBIO_EVENT_DEVICE_REFUSED:
                if (watchingOpening_ && std::find(refusals_.begin(), refusals_.end(), text) == refusals_.end()) refusals_.push_back(text);
                break;
            case NBIO_EVENT_CAPTURE_STARTED: {
                std::lock_guard lock(mutex_);
                capturing_ = handle;
                if (cancelled_) NBioAPI_CancelCapture(handle);
                std::fputs("kestrom scan: waiting for a finger\n", stderr);
                break;
            }
            case NBIO_EVENT_RETRY:
                std::fprintf(stderr, "kestrom scan: place the finger again: %s\n", text.c_str());
                break;
            case NBIO_EVENT_CAPTURE_FAILED:
                std::fprintf(stderr, "kestrom scan: %s\n", text.c_str());
                break;
            case NBIO_EVENT_CAPTURE_ENDED: {
                std::lock_guard lock(mutex_);
                capturing_ = 0;
                break;
            }
            default:
                break;
        }
    }

    std::mutex mutex_;             // guards capturing_ and cancelled_
    nbio_handle_t capturing_ = 0;  // the session whose capture runs
    bool cancelled_ = false;
    // Main thread only.
    bool watchingOpening_ = false;
    std::vector<std::string> refusals_;
};

// Creates dir and the folders above it that are missing; remembers which it
// made, so that a scan that fails leaves no empty folder behind.
class OutputFolder {
public:
    explicit OutputFolder(const fs::path& dir) {
        std::error_code ec;
        for (fs::path at = dir; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
            created_.push_back(at);
            if (at == at.parent_path()) break;
        }
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec)) {
            removeCreated();
            throw imageio::ImageError(cli::pathToUtf8(dir) + ": cannot create folder");
        }
    }
    // Removes the folders it made, while they are empty; nothing else.
    void removeCreated() {
        std::error_code ec;
        for (const fs::path& folder : created_) {
            if (!fs::is_empty(folder, ec) || !fs::remove(folder, ec)) break;
        }
        created_.clear();
    }
    void keep() { created_.clear(); }

private:
    std::vector<fs::path> created_;  // deepest first
};

// --device, else KESTROM_SCANNER, else auto; the bridge reads the variable.
void chooseDevice(const cli::Arguments& args) {
    const std::set<std::string> known{"auto", "reader", "simulated"};
    if (const auto device = args.value("--device")) {
        if (known.count(*device) == 0)
            throw cli::UsageError("option --device: expected auto, reader or simulated, got '" + *device + "'");
        cli::setEnvironment(kDeviceVariable, device->c_str());
        return;
    }
    const char* configured = std::getenv(kDeviceVariable);
    if (configured != nullptr && configured[0] != '\0' && known.count(configured) == 0)
        throw cli::UsageError(std::string(kDeviceVariable) + ": expected auto, reader or simulated, got '" +
                              configured + "'");
}

}  // namespace

int runScan(const cli::Arguments& args) {
    if (!args.positional().empty()) throw cli::UsageError("unexpected argument " + args.positional()[0]);
    const fs::path dir = cli::pathFromUtf8(args.required("-o"));
    const auto timeout = static_cast<int32_t>(args.number("--timeout", 5000, 1, NBIO_CAPTURE_TIMEOUT_MAX_MS));
    chooseDevice(args);  // before any thread starts: the environment changes
    OutputFolder output(dir);

    ScanReports reports;
    const InterruptWatch interrupt([&reports] { reports.cancel(); });
    auto cancelled = [&output] {
        output.removeCreated();
        std::printf("%s\n", Finger_Error(KESTROM_USER_CANCEL));
        std::fputs("kestrom scan: cancelled\n", stderr);
        return kExitError;
    };

    reports.watchOpening(true);
    const int32_t opened = Finger_OpenDevice();
    reports.watchOpening(false);
    if (opened != KESTROM_SUCCESS) {
        Finger_CloseDevice();
        output.removeCreated();
        std::printf("%s\n", Finger_Error(opened));
        reports.printRefusals();
        std::fprintf(stderr, "kestrom scan: the scanner could not be opened (status %d)\n", opened);
        return kExitError;
    }
    if (interrupt.interrupted()) {
        Finger_CloseDevice();
        return cancelled();
    }
    imageio::GreyImage image{KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT, std::vector<uint8_t>(KESTROM_SCAN_BYTES, 0)};
    const int32_t scanned = Finger_Scan(image.pixels.data(), timeout);
    Finger_CloseDevice();
    // Interrupted before the files are written: nothing is written at all.
    if (scanned == KESTROM_USER_CANCEL || interrupt.interrupted()) return cancelled();
    std::printf("%s\n", Finger_Error(scanned));
    if (scanned != KESTROM_SUCCESS) {
        output.removeCreated();
        std::fprintf(stderr, "kestrom scan: no fingerprint scanned (status %d)\n", scanned);
        return kExitError;
    }
    output.keep();
    imageio::writeBmp8(dir / "finger.bmp", image);
    imageio::writeFileBytes(dir / "finger.raw", image.pixels);
    return kExitOk;
}

}  // namespace fcc::kestromtool
