/*
 * Waits on a condition variable that shares the canceller's mutex. The core's wake callback, run
 * by cancel() under that mutex, notifies it. Each waiting loop rechecks the cancel flag and the
 * deadline whenever it wakes, and records the first end through the core.
 */
#include "capture_run_plain.h"

#include <algorithm>
#include <chrono>

namespace scanner_sdk {

CaptureRun::CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs)
    : core_(canceller, timeoutMs, &CaptureRun::onCancel, this) {}

void CaptureRun::onCancel(void *data) {
    // No lock is taken here because the caller already holds the mutex, so a waiter cannot miss
    // this between checking the flag and sleeping.
    static_cast<CaptureRun *>(data)->wake_.notify_all();
}

void CaptureRun::wake() {
    // Notifying under the mutex means a waiter that has just found done() false is already asleep
    // in wait_until, so the notify cannot slip in between.
    std::lock_guard lock(core_.mutex());
    wake_.notify_all();
}

bool CaptureRun::takeEnd() {
    // When both a cancel and a passed deadline hold, the cancel is recorded.
    if (core_.cancelRequested()) {
        core_.finish(End::Cancelled);
    } else if (std::chrono::steady_clock::now() >= core_.deadline()) {
        core_.finish(End::TimedOut);
    }
    return core_.ended();
}

void CaptureRun::waitFor(int32_t delayMs) {
    // A negative delay counts as zero.
    const auto placed = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int32_t>(delayMs, 0));
    std::unique_lock lock(core_.mutex());
    while (!core_.ended()) {
        if (core_.cancelRequested()) {
            core_.finish(End::Cancelled);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // The delay counts as served only if it ends before the deadline. With the deadline 100 ms
        // away, waitFor(500) keeps waiting and ends the run as TimedOut at 100 ms.
        if (placed < core_.deadline() && now >= placed) {
            break;
        }
        if (now >= core_.deadline()) {
            core_.finish(End::TimedOut);
            break;
        }
        wake_.wait_until(lock, std::min(placed, core_.deadline()));
    }
}

} // namespace scanner_sdk
