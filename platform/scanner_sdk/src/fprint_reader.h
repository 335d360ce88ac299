// Real fingerprint readers through libfprint.
#pragma once

#include <memory>
#include <string>

#include "capture_source.h"

namespace scanner_sdk {

class FprintReader final : public CaptureSource {
public:
    struct State;

    // Lists the attached readers and opens the first one that delivers
    // images. Runs on the calling thread's main context.
    static ReaderSearch open();

    explicit FprintReader(std::unique_ptr<State> state);
    ~FprintReader() override;
    FprintReader(const FprintReader &) = delete;
    FprintReader &operator=(const FprintReader &) = delete;

    nbio_device_id_t deviceId() const override { return NBIO_DEVICE_READER; }
    // 'reader "NAME" (driver DRIVER)'
    std::string description() const override;
    // Images are brought to 500 dpi (a reader reporting no resolution is taken
    // as 500 dpi) and centred on the 248 x 292 frame. "Retry" reports of the
    // reader (finger too short, ...) are passed on as NBIO_EVENT_RETRY and the
    // capture goes on within the same time-out.
    nbio_status_t capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) override;

private:
    std::unique_ptr<State> state_;
};

} // namespace scanner_sdk
