// One capture's end before a finger on GLib: its time-out and cancels from
// any thread, both carried out on the thread that runs the capture's GLib
// main context, where libfprint expects them (a cancel from another thread
// races with the capture's own sources).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "capture_run_core.h"

namespace scanner_sdk {

// A capture on the thread that runs it. From construction to destruction the
// canceller's cancels and the time-out end it: cancellable() is cancelled, on
// this thread, during an iteration of context().
class CaptureRun {
public:
    using End = CaptureRunCore::End;

    CaptureRun(CaptureCanceller &canceller, int32_t timeoutMs);
    CaptureRun(const CaptureRun &) = delete;
    CaptureRun &operator=(const CaptureRun &) = delete;

    GMainContext *context() const { return context_.get(); }
    GCancellable *cancellable() const { return cancellable_.get(); }
    End end() const { return core_.end(); }
    bool ended() const { return core_.ended(); }

    // Carries out the cancels asked for so far, without iterating the context
    // (for a capture that does not wait).
    void settleCancels();

    // Iterates the context until done() is true or the capture is ended.
    template <typename Done>
    void waitUntil(Done done) {
        while (!ended() && !done()) {
            g_main_context_iteration(context_.get(), TRUE);
        }
    }

private:
    struct ContextUnref {
        void operator()(GMainContext *context) const { g_main_context_unref(context); }
    };
    struct ObjectUnref {
        void operator()(GCancellable *object) const { g_object_unref(object); }
    };
    struct SourceDestroy {
        void operator()(GSource *source) const {
            g_source_destroy(source);
            g_source_unref(source);
        }
    };
    using Source = std::unique_ptr<GSource, SourceDestroy>;

    static gboolean onTimeout(gpointer data);
    static gboolean onCancel(gpointer data);
    static void queueCancel(void *data); // under the canceller's mutex
    void finish(End end);

    std::unique_ptr<GMainContext, ContextUnref> context_;
    std::unique_ptr<GCancellable, ObjectUnref> cancellable_;
    Source timeout_;
    std::vector<Source> cancels_; // guarded by the canceller's mutex while core_ lives
    CaptureRunCore core_;         // last: leaves the canceller first
};

} // namespace scanner_sdk
