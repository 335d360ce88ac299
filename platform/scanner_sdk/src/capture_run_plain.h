// One capture's end before a finger, without a main loop (the Windows build
// has no GLib and drives no reader): the time-out and cancels from any thread
// end the capture's wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "capture_time_limit.h"

namespace scanner_sdk {

class CaptureRun;

// Held by a device: reaches the capture running at the moment, if any.
class CaptureCanceller {
public:
    CaptureCanceller() = default;
    CaptureCanceller(const CaptureCanceller &) = delete;
    CaptureCanceller &operator=(const CaptureCanceller &) = delete;

    // Any thread. Ends the running capture's wait; does nothing when no
    // capture runs.
    void cancel();

private:
    friend class CaptureRun;
    std::mutex mutex_;
    std::condition_variable wake_;
    CaptureRun *running_ = nullptr;
};

// A capture on the thread that runs it. From construction to destruction the
// canceller's cancels and the time-out end it.
class CaptureRun {
public:
    enum class End { None, TimedOut, Cancelled };

    CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs);
    ~CaptureRun();
    CaptureRun(const CaptureRun &) = delete;
    CaptureRun &operator=(const CaptureRun &) = delete;

    // What ended the capture early; the first of the two counts.
    End end() const { return end_; }
    bool ended() const { return end_ != End::None; }

    // Takes in the cancels asked for so far (for a capture that does not wait).
    void settleCancels();

    // Waits delayMs milliseconds, ended early by a cancel or the time-out.
    void waitFor(int32_t delayMs);

private:
    friend class CaptureCanceller;

    CaptureCanceller &canceller_;
    std::chrono::steady_clock::time_point deadline_;
    bool cancelRequested_ = false; // guarded by the canceller's mutex
    End end_ = End::None;          // capture thread only
};

} // namespace scanner_sdk
