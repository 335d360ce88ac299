// A device that delivers finger images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#if defined(_WIN32)
#include "capture_run_plain.h"
#else
#include "capture_run.h"
#endif
#include "grey_image.h"
#include "scanner_sdk.h"

namespace scanner_sdk {

// Where a session's events go (NBIO_EVENT_* and their texts).
using EventSink = std::function<void(uint32_t event, const std::string &text)>;

class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // The SDK identifier of the device (NBIO_DEVICE_SIMULATED or _READER).
    virtual nbio_device_id_t deviceId() const = 0;
    // What the user is told the device is.
    virtual std::string description() const = 0;

    // Blocks until a finger image is captured (NBIO_OK, image is 248 x 292 at
    // 500 dpi), the time-out passes (captureTimeLimit) or the capture is
    // cancelled, iterating the calling thread's main context meanwhile.
    // Reports NBIO_EVENT_CAPTURE_STARTED once it can be cancelled, and what
    // the device asks of the user, to events.
    virtual nbio_status_t capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) = 0;

    // Ends a running capture with NBIO_ERROR_USER_CANCEL; any thread.
    void cancel() { canceller_.cancel(); }

protected:
    CaptureCanceller canceller_;
};

// The outcome of looking for a real reader.
struct ReaderSearch {
    std::unique_ptr<CaptureSource> reader; // the first that delivers images and opened
    bool attached = false;                 // a reader of any kind is listed
    std::string refusal;                   // without a reader: why, naming each one
};

} // namespace scanner_sdk
