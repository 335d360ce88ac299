/*
 * Implements the hand-off between the canceller and the capture it can reach. The core registers
 * itself with the canceller for its lifetime. cancel() flags it and calls its wake function under
 * the shared mutex, and the capture thread later turns that flag into an end, where the first end
 * counts.
 */
#include "capture_run_core.h"

namespace scanner_sdk {

// Holding the mutex across the wake blocks the core's destructor, so the core cannot be
// unregistered and destroyed while wake_ runs.
void CaptureCanceller::cancel() {
    std::lock_guard lock(mutex_);
    if (running_ != nullptr) {
        running_->cancelRequested_ = true;
        running_->wake_(running_->wakeData_);
    }
}

CaptureRunCore::CaptureRunCore(CaptureCanceller &canceller, int32_t timeoutMs, Wake wake, void *data)
    : canceller_(canceller), timeLimitMs_(captureTimeLimit(timeoutMs)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs_)), wake_(wake),
      wakeData_(data) {
    std::lock_guard lock(canceller_.mutex_);
    canceller_.running_ = this;
}

CaptureRunCore::~CaptureRunCore() {
    std::lock_guard lock(canceller_.mutex_);
    canceller_.running_ = nullptr;
}

bool CaptureRunCore::finish(End end) {
    // A None end is never recorded, so ended() turns true only through a real cause. A time-out
    // after a cancel returns false, and end stays Cancelled.
    if (end_ != End::None || end == End::None) {
        return false;
    }
    end_ = end;
    return true;
}

bool CaptureRunCore::settleCancels() {
    bool requested = false;
    {
        std::lock_guard lock(canceller_.mutex_);
        // Only the flag is read under the mutex. finish touches end_, which only the capture
        // thread uses, so it runs after the lock is released.
        requested = cancelRequested_;
    }
    return requested && finish(End::Cancelled);
}

} // namespace scanner_sdk
