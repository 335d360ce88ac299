// What ends a capture before a finger, the same for every capture loop: the
// time-out and cancels asked for from any thread. The loops (GLib's main
// context, a plain wait, a blocking reader call) differ only in how a waiting
// capture is woken, which each hands to the core as a wake function.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "capture_time_limit.h"

namespace scanner_sdk {

class CaptureRunCore;

// Held by a device: reaches the capture running at the moment, if any.
class CaptureCanceller {
public:
    CaptureCanceller() = default;
    CaptureCanceller(const CaptureCanceller &) = delete;
    CaptureCanceller &operator=(const CaptureCanceller &) = delete;

    // Any thread. Marks the running capture cancelled and wakes it; does
    // nothing when no capture runs.
    void cancel();

private:
    friend class CaptureRunCore;
    std::mutex mutex_;
    CaptureRunCore *running_ = nullptr;
};

// One capture's end, on the thread that runs the capture. A loop's run holds
// it as its last member: the run is whole when the first cancel reaches it,
// and no cancel reaches it any more once the rest of the run is destroyed.
class CaptureRunCore {
public:
    enum class End { None, TimedOut, Cancelled };
    // Called under the canceller's mutex, on the cancelling thread.
    using Wake = void (*)(void *data);

    CaptureRunCore(CaptureCanceller &canceller, int32_t timeoutMs, Wake wake, void *data);
    ~CaptureRunCore();
    CaptureRunCore(const CaptureRunCore &) = delete;
    CaptureRunCore &operator=(const CaptureRunCore &) = delete;

    // What ended the capture early; the first end counts.
    End end() const { return end_; }
    bool ended() const { return end_ != End::None; }

    // The time-out the capture really gets (captureTimeLimit) and when it
    // passes.
    int32_t timeLimitMs() const { return timeLimitMs_; }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

    // Records end unless the capture already ended; true when this call
    // ended it.
    bool finish(End end);
    // Ends the capture as cancelled when a cancel was asked for; true when
    // this call ended it. Takes the canceller's mutex.
    bool settleCancels();

    // For a loop that waits on a condition: the canceller's mutex, and
    // whether a cancel was asked for (under that mutex).
    std::mutex &mutex() { return canceller_.mutex_; }
    bool cancelRequested() const { return cancelRequested_; }

private:
    friend class CaptureCanceller;

    CaptureCanceller &canceller_;
    const int32_t timeLimitMs_;
    const std::chrono::steady_clock::time_point deadline_;
    const Wake wake_;
    void *const wakeData_;
    bool cancelRequested_ = false; // guarded by the canceller's mutex
    End end_ = End::None;          // capture thread only
};

} // namespace scanner_sdk
