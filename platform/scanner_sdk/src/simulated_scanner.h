// The simulated scanner: finger images from a folder of PGM and BMP files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture_source.h"

namespace scanner_sdk {

// The environment variable naming the simulated scanner's image folder.
inline constexpr const char *kScannerImagesVariable = "KESTROM_SCANNER_IMAGES";

// The environment variable holding each simulated capture back, in
// milliseconds (default 0), as a finger being placed on a reader.
inline constexpr const char *kScannerDelayVariable = "KESTROM_SCANNER_DELAY_MS";

// The folder in use: the environment variable's, else the installed samples,
// else the samples of the source tree; empty when none exists.
std::string simulatedImageFolder();

// The delay in use: the environment variable's whole number of milliseconds,
// at most NBIO_CAPTURE_TIMEOUT_MAX_MS; 0 when it is unset or not a number.
int32_t simulatedScanDelay();

// The .pgm and .bmp files of a folder, by name.
std::vector<std::string> listImageFiles(const std::string &folder);

class SimulatedScanner final : public CaptureSource {
public:
    // Nothing when the folder holds no image file.
    static std::unique_ptr<SimulatedScanner> open(const std::string &folder, int32_t delayMs = 0);

    SimulatedScanner(std::string folder, std::vector<std::string> files, int32_t delayMs)
        : folder_(std::move(folder)), files_(std::move(files)), delayMs_(delayMs) {}

    nbio_device_id_t deviceId() const override { return NBIO_DEVICE_SIMULATED; }
    // 'simulated scanner (images from FOLDER)'
    std::string description() const override;
    // Waits the delay (iterating the main context, ended early by a cancel
    // or a shorter time-out), then delivers the folder's images in name
    // order, round and round; files that cannot be read are passed over.
    // NBIO_ERROR_FUNCTION_FAIL when none can.
    nbio_status_t capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) override;

private:
    std::string folder_;
    std::vector<std::string> files_;
    int32_t delayMs_;
    size_t next_ = 0;
};

} // namespace scanner_sdk
