#include "capture_run.h"

namespace scanner_sdk {

void CaptureCanceller::cancel() {
    std::lock_guard lock(mutex_);
    if (running_ != nullptr) {
        running_->queueCancel();
    }
}

CaptureRun::CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs)
    : canceller_(canceller), context_(g_main_context_ref_thread_default()), cancellable_(g_cancellable_new()),
      timeout_(g_timeout_source_new(static_cast<guint>(captureTimeLimit(timeoutMs)))) {
    g_source_set_callback(timeout_, &CaptureRun::onTimeout, this, nullptr);
    g_source_attach(timeout_, context_);
    std::lock_guard lock(canceller_.mutex_);
    canceller_.running_ = this;
}

CaptureRun::~CaptureRun() {
    {
        // No cancel reaches this run any more; the ones queued are dropped
        // (this thread dispatches them, so none is running now).
        std::lock_guard lock(canceller_.mutex_);
        canceller_.running_ = nullptr;
        for (GSource *source : cancels_) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        cancels_.clear();
    }
    g_source_destroy(timeout_);
    g_source_unref(timeout_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void CaptureRun::queueCancel() {
    // An idle source rather than g_main_context_invoke, which would run the
    // cancel at once when called on the capture's thread, in the middle of
    // whatever source is being dispatched.
    GSource *source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, &CaptureRun::onCancel, this, nullptr);
    g_source_attach(source, context_);
    cancels_.push_back(source);
    g_main_context_wakeup(context_);
}

void CaptureRun::settleCancels() {
    bool requested = false;
    {
        std::lock_guard lock(canceller_.mutex_);
        requested = !cancels_.empty();
    }
    if (requested) {
        finish(End::Cancelled);
    }
}

void CaptureRun::finish(End end) {
    if (end_ == End::None) {
        end_ = end;
        g_cancellable_cancel(cancellable_);
    }
}

gboolean CaptureRun::onTimeout(gpointer data) {
    static_cast<CaptureRun *>(data)->finish(End::TimedOut);
    return G_SOURCE_REMOVE;
}

gboolean CaptureRun::onCancel(gpointer data) {
    static_cast<CaptureRun *>(data)->finish(End::Cancelled);
    return G_SOURCE_REMOVE;
}

} // namespace scanner_sdk
