/*
 * Implements the simulated scanner, which serves finger images read from a folder.
 * simulatedImageFolder and simulatedScanDelay take their values from environment variables; the
 * folder falls back to samples beside the installed library or in the source tree.
 * SimulatedScanner::open fails when the folder lists no .pgm or .bmp file. Each capture waits out
 * the delay, then reads the next file in turn and centres it on the SDK's frame. next_ is the only
 * state carried from one capture to the next.
 */
#include "simulated_scanner.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "image_files.h"

namespace scanner_sdk {

namespace {

namespace fs = std::filesystem;

bool isFolder(const fs::path &path) {
    std::error_code error;
    // The error_code overload returns false instead of throwing when the path cannot be examined.
    return fs::is_directory(path, error);
}

// The installed samples, found from where this library lies (the path from
// the libdir to the samples is fixed at build time).
fs::path installedSamples() {
#if defined(_WIN32)
    HMODULE self = nullptr;
    // The address of a function defined here identifies the module that holds it. The reference
    // count is left unchanged, so no FreeLibrary call is needed.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&simulatedImageFolder), &self) == 0) {
        return {};
    }
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
    // A length equal to the buffer size means the name was truncated.
    if (length == 0 || length >= name.size()) {
        return {};
    }
    name.resize(length);
    std::error_code error;
    const fs::path library = fs::weakly_canonical(fs::path(name), error);
#else
    Dl_info info{};
    // dladdr on one of this library's own functions yields the path of the shared object that
    // contains it.
    if (dladdr(reinterpret_cast<const void *>(&simulatedImageFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    const fs::path library = fs::weakly_canonical(info.dli_fname, error);
#endif
    if (error) {
        return {};
    }
    // The build-time relative path is joined to the library's folder and normalised, so any ..
    // parts in it are resolved.
    return (library.parent_path() / SCANNER_SDK_INSTALL_SAMPLES_REL).lexically_normal();
}

bool hasImageExtension(const fs::path &path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pgm" || extension == ".bmp";
}

} // namespace

std::string simulatedImageFolder() {
    // An empty variable counts as unset.
    if (const char *configured = std::getenv(kScannerImagesVariable);
        configured != nullptr && configured[0] != '\0') {
        return configured;
    }
    if (const fs::path installed = installedSamples(); !installed.empty() && isFolder(installed)) {
        return installed.string();
    }
    if (isFolder(SCANNER_SDK_SOURCE_SAMPLES)) {
        return SCANNER_SDK_SOURCE_SAMPLES;
    }
    return {};
}

int32_t simulatedScanDelay() {
    const char *configured = std::getenv(kScannerDelayVariable);
    if (configured == nullptr) {
        return 0;
    }
    int64_t delay = 0;
    // Any non-digit makes the whole value 0, and an empty string also gives 0 because the loop
    // never runs.
    for (const char *c = configured; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        // Clamping after each digit keeps the running value at most NBIO_CAPTURE_TIMEOUT_MAX_MS,
        // so a long digit string cannot overflow.
        delay = std::min<int64_t>(delay * 10 + (*c - '0'), NBIO_CAPTURE_TIMEOUT_MAX_MS);
    }
    return static_cast<int32_t>(delay);
}

std::vector<std::string> listImageFiles(const std::string &folder) {
    std::vector<std::string> files;
    if (folder.empty()) {
        return files;
    }
    std::error_code error;
    // An error ends the listing without a report and keeps the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && hasImageExtension(it->path())) {
            files.push_back(it->path().string());
        }
    }
    // All paths share the folder prefix, so sorting the full strings orders them by file name.
    std::sort(files.begin(), files.end());
    return files;
}

std::unique_ptr<SimulatedScanner> SimulatedScanner::open(const std::string &folder, int32_t delayMs) {
    std::vector<std::string> files = listImageFiles(folder);
    if (files.empty()) {
        return nullptr;
    }
    return std::make_unique<SimulatedScanner>(folder, std::move(files), delayMs);
}

std::string SimulatedScanner::description() const { return "simulated scanner (images from " + folder_ + ")"; }

#if !defined(_WIN32)
namespace {

gboolean markDone(gpointer data) {
    *static_cast<bool *>(data) = true;
    // Removing the source after it fires keeps it from running again.
    return G_SOURCE_REMOVE;
}

} // namespace
#endif

nbio_status_t SimulatedScanner::capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) {
    CaptureRun run(canceller_, timeoutMs);
    events(NBIO_EVENT_CAPTURE_STARTED, "");
#if defined(_WIN32)
    if (delayMs_ > 0) {
        run.waitFor(delayMs_);
    } else {
        run.settleCancels();
    }
#else
    if (delayMs_ > 0) {
        bool placed = false;
        GSource *delay = g_timeout_source_new(static_cast<guint>(delayMs_));
        g_source_set_callback(delay, &markDone, &placed, nullptr);
        g_source_attach(delay, run.context());
        // The timer's callback runs in the run's context and sets placed; run.ended() below tells
        // whether the wait ended some other way.
        run.waitUntil([&placed] { return placed; });
        // Destroying the source also covers a wait that ended before the timer fired, so the timer
        // cannot later write to placed once it has left the stack.
        g_source_destroy(delay);
        g_source_unref(delay);
    } else {
        // A cancel asked for as the capture started still counts.
        run.settleCancels();
    }
#endif
    // A cancel or time-out that came before the finger was placed ends the
    // capture.
    if (run.ended()) {
        return run.end() == CaptureRun::End::TimedOut ? nbio_status_t{NBIO_ERROR_CAPTURE_TIMEOUT}
                                                      : nbio_status_t{NBIO_ERROR_USER_CANCEL};
    }
    // Each file is tried at most once per capture, starting at next_: with three files and next_
    // at 2, the order is 2, 0, 1.
    for (size_t tried = 0; tried < files_.size(); ++tried) {
        const std::string &file = files_[next_];
        // next_ moves past every file tried, readable or not, so the next capture starts after the
        // file just delivered.
        next_ = (next_ + 1) % files_.size();
        if (auto read = readGreyImageFile(file)) {
            // The image is centred on the frame as read, without resampling.
            image = fitToFrame(*read, NBIO_IMAGE_WIDTH, NBIO_IMAGE_HEIGHT);
            return NBIO_OK;
        }
    }
    events(NBIO_EVENT_CAPTURE_FAILED, description() + ": no image file could be read");
    return NBIO_ERROR_FUNCTION_FAIL;
}

} // namespace scanner_sdk
