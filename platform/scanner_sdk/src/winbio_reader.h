// Real fingerprint readers on Windows through the Windows Biometric
// Framework (winbio.dll, loaded at run time from the system folder only).
#pragma once

#include <memory>
#include <string>

#include "capture_source.h"

namespace scanner_sdk {

class WinBioReader final : public CaptureSource {
public:
    struct State;

    // Lists the fingerprint units of the biometric service and opens a raw
    // session on its system pool. Without winbio.dll or without a unit no
    // reader is attached; any other failure names its cause (the service not
    // running, access denied, a unit without raw images).
    static ReaderSearch open();

    explicit WinBioReader(std::unique_ptr<State> state);
    ~WinBioReader() override;
    WinBioReader(const WinBioReader &) = delete;
    WinBioReader &operator=(const WinBioReader &) = delete;

    nbio_device_id_t deviceId() const override { return NBIO_DEVICE_READER; }
    // 'reader "DESCRIPTION" (Windows Biometric Framework, unit N)'
    std::string description() const override;
    // One raw sample after another until an image is read: rejected captures
    // (finger too high, too fast, ...) are passed on as NBIO_EVENT_RETRY
    // within the same time-out. The time-out and cancels end the blocking
    // capture call with WinBioCancel. The image is brought to 500 dpi and
    // centred on the 248 x 292 frame as for every reader.
    nbio_status_t capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) override;

private:
    std::unique_ptr<State> state_;
};

} // namespace scanner_sdk
