// The simulated scanner: finger images from a folder of PGM and BMP files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture_source.h"

namespace scanner_sdk {

// The environment variable naming the simulated scanner's image folder.
inline constexpr const char *kScannerImagesVariable = "KESTROM_SCANNER_IMAGES";

// The folder in use: the environment variable's, else the installed samples,
// else the samples of the source tree; empty when none exists.
std::string simulatedImageFolder();

// The .pgm and .bmp files of a folder, by name.
std::vector<std::string> listImageFiles(const std::string &folder);

class SimulatedScanner final : public CaptureSource {
public:
    // Nothing when the folder holds no image file.
    static std::unique_ptr<SimulatedScanner> open(const std::string &folder);

    nbio_device_id_t deviceId() const override { return NBIO_DEVICE_SIMULATED; }
    // Delivers the folder's images in name order, round and round; files that
    // cannot be read are passed over. NBIO_ERROR_FUNCTION_FAIL when none can.
    nbio_status_t capture(int32_t timeoutMs, GreyImage &image) override;
    void cancel() override {}

    explicit SimulatedScanner(std::vector<std::string> files) : files_(std::move(files)) {}

private:
    std::vector<std::string> files_;
    size_t next_ = 0;
};

} // namespace scanner_sdk
