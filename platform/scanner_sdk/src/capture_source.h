// A device that delivers finger images.
#pragma once

#include <cstdint>

#include "grey_image.h"
#include "scanner_sdk.h"

namespace scanner_sdk {

class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // The SDK identifier of the device (NBIO_DEVICE_SIMULATED or _READER).
    virtual nbio_device_id_t deviceId() const = 0;

    // Blocks until a finger image is captured (NBIO_OK, image is 248 x 292 at
    // 500 dpi), timeoutMs passes (<= 0: no limit) or the capture is cancelled.
    virtual nbio_status_t capture(int32_t timeoutMs, GreyImage &image) = 0;

    // Ends a running capture with NBIO_ERROR_USER_CANCEL; any thread.
    virtual void cancel() = 0;
};

} // namespace scanner_sdk
