// Real fingerprint readers through libfprint.
#pragma once

#include <memory>

#include "capture_source.h"

namespace scanner_sdk {

class FprintReader final : public CaptureSource {
public:
    struct State;

    // Opens the first reader that can capture images; nothing when none is
    // attached or none opens. readerPresent (if given) tells whether a reader
    // that can capture was attached at all.
    static std::unique_ptr<FprintReader> open(bool *readerPresent = nullptr);

    explicit FprintReader(std::unique_ptr<State> state);
    ~FprintReader() override;
    FprintReader(const FprintReader &) = delete;
    FprintReader &operator=(const FprintReader &) = delete;

    nbio_device_id_t deviceId() const override { return NBIO_DEVICE_READER; }
    // Images are brought to 500 dpi (a reader reporting no resolution is taken
    // as 500 dpi) and centred on the 248 x 292 frame. A time-out gives
    // NBIO_ERROR_CAPTURE_TIMEOUT, a cancel NBIO_ERROR_USER_CANCEL; "retry"
    // reports of the reader (finger too short, ...) keep the capture waiting.
    nbio_status_t capture(int32_t timeoutMs, GreyImage &image) override;
    void cancel() override;

private:
    std::unique_ptr<State> state_;
};

} // namespace scanner_sdk
