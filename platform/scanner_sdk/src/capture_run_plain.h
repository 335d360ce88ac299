// One capture's end before a finger without a main loop (the Windows build
// has no GLib): the time-out and cancels from any thread end the capture's
// wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "capture_run_core.h"

namespace scanner_sdk {

// A capture on the thread that runs it. From construction to destruction the
// canceller's cancels and the time-out end it.
class CaptureRun {
public:
    using End = CaptureRunCore::End;

    CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs);
    CaptureRun(const CaptureRun &) = delete;
    CaptureRun &operator=(const CaptureRun &) = delete;

    End end() const { return core_.end(); }
    bool ended() const { return core_.ended(); }

    // Takes in the cancels asked for so far (for a capture that does not wait).
    void settleCancels() { core_.settleCancels(); }

    // Waits delayMs milliseconds, ended early by a cancel or the time-out.
    void waitFor(int32_t delayMs);

    // Waits until done() is true or the capture is ended. done() is called
    // under the run's mutex; whoever makes it true calls wake() afterwards,
    // from any thread.
    template <typename Done>
    void waitUntil(Done done) {
        std::unique_lock lock(core_.mutex());
        while (!takeEnd() && !done()) {
            wake_.wait_until(lock, core_.deadline());
        }
    }
    void wake();

private:
    static void onCancel(void *data); // under the canceller's mutex
    bool takeEnd();                   // under the canceller's mutex

    std::condition_variable wake_;
    CaptureRunCore core_; // last: leaves the canceller first
};

} // namespace scanner_sdk
