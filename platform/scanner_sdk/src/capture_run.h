// One capture's end before a finger: its time-out and cancels from any thread,
// both carried out on the thread that runs the capture's GLib main context,
// where libfprint expects them (a cancel from another thread races with the
// capture's own sources).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "capture_time_limit.h"

namespace scanner_sdk {

class CaptureRun;

// Held by a device: reaches the capture running at the moment, if any.
class CaptureCanceller {
public:
    CaptureCanceller() = default;
    CaptureCanceller(const CaptureCanceller &) = delete;
    CaptureCanceller &operator=(const CaptureCanceller &) = delete;

    // Any thread. Hands a cancel to the running capture's main context; does
    // nothing when no capture runs.
    void cancel();

private:
    friend class CaptureRun;
    std::mutex mutex_;
    CaptureRun *running_ = nullptr;
};

// A capture on the thread that runs it. From construction to destruction the
// canceller's cancels and the time-out end it: cancellable() is cancelled, on
// this thread, during an iteration of context().
class CaptureRun {
public:
    enum class End { None, TimedOut, Cancelled };

    CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs);
    ~CaptureRun();
    CaptureRun(const CaptureRun &) = delete;
    CaptureRun &operator=(const CaptureRun &) = delete;

    GMainContext *context() const { return context_; }
    GCancellable *cancellable() const { return cancellable_; }
    // What ended the capture early; the first of the two counts.
    End end() const { return end_; }
    bool ended() const { return end_ != End::None; }

    // Carries out the cancels asked for so far, without iterating the context
    // (for a capture that does not wait).
    void settleCancels();

    // Iterates the context until done() is true or the capture is ended.
    template <typename Done>
    void waitUntil(Done done) {
        while (!ended() && !done()) {
            g_main_context_iteration(context_, TRUE);
        }
    }

private:
    friend class CaptureCanceller;
    static gboolean onTimeout(gpointer data);
    static gboolean onCancel(gpointer data);
    void finish(End end);
    void queueCancel(); // under the canceller's mutex

    CaptureCanceller &canceller_;
    GMainContext *context_;
    GCancellable *cancellable_;
    GSource *timeout_;
    std::vector<GSource *> cancels_; // guarded by the canceller's mutex
    End end_ = End::None;            // capture thread only
};

} // namespace scanner_sdk
