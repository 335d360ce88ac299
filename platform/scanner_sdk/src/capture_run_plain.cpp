#include "capture_run_plain.h"

#include <algorithm>

namespace scanner_sdk {

void CaptureCanceller::cancel() {
    std::lock_guard lock(mutex_);
    if (running_ != nullptr) {
        running_->cancelRequested_ = true;
        wake_.notify_all();
    }
}

CaptureRun::CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs)
    : canceller_(canceller),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(captureTimeLimit(timeoutMs))) {
    std::lock_guard lock(canceller_.mutex_);
    canceller_.running_ = this;
}

CaptureRun::~CaptureRun() {
    std::lock_guard lock(canceller_.mutex_);
    canceller_.running_ = nullptr;
}

void CaptureRun::settleCancels() {
    std::lock_guard lock(canceller_.mutex_);
    if (cancelRequested_ && end_ == End::None) {
        end_ = End::Cancelled;
    }
}

void CaptureRun::waitFor(int32_t delayMs) {
    const auto placed = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int32_t>(delayMs, 0));
    std::unique_lock lock(canceller_.mutex_);
    while (end_ == End::None) {
        if (cancelRequested_) {
            end_ = End::Cancelled;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (placed < deadline_ && now >= placed) {
            break;
        }
        if (now >= deadline_) {
            end_ = End::TimedOut;
            break;
        }
        canceller_.wake_.wait_until(lock, std::min(placed, deadline_));
    }
}

} // namespace scanner_sdk
