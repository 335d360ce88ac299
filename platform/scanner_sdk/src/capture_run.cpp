#include "capture_run.h"

namespace scanner_sdk {

CaptureRun::CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs)
    : context_(g_main_context_ref_thread_default()), cancellable_(g_cancellable_new()),
      timeout_(g_timeout_source_new(static_cast<guint>(captureTimeLimit(timeoutMs)))),
      core_(canceller, timeoutMs, &CaptureRun::queueCancel, this) {
    g_source_set_callback(timeout_.get(), &CaptureRun::onTimeout, this, nullptr);
    g_source_attach(timeout_.get(), context_.get());
}

void CaptureRun::queueCancel(void *data) {
    // An idle source rather than g_main_context_invoke, which would run the
    // cancel at once when called on the capture's thread, in the middle of
    // whatever source is being dispatched. The sources still queued when the
    // run ends are destroyed with it (this thread dispatches them, so none
    // is running then).
    auto *run = static_cast<CaptureRun *>(data);
    GSource *source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, &CaptureRun::onCancel, run, nullptr);
    g_source_attach(source, run->context_.get());
    run->cancels_.emplace_back(source);
    g_main_context_wakeup(run->context_.get());
}

void CaptureRun::settleCancels() {
    if (core_.settleCancels()) {
        g_cancellable_cancel(cancellable_.get());
    }
}

void CaptureRun::finish(End end) {
    if (core_.finish(end)) {
        g_cancellable_cancel(cancellable_.get());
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
