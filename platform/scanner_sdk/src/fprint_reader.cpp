/*
 * Finds and drives a libfprint reader on the calling thread's main context. open() lists the
 * context's devices, opens the first that can capture images, and records why each other one was
 * passed over. The opened device and its context live in State and are closed and released when
 * the reader is destroyed. capture() repeats libfprint captures under a CaptureRun, whose
 * cancellable stops a capture in progress. A retry report starts another try within the same
 * time-out, while a delivered image is copied, brought to 500 dpi and framed before it is
 * returned.
 */
#include "fprint_reader.h"

#include <fprint.h>

#include <optional>
#include <vector>

namespace scanner_sdk {

namespace {

// Runs one asynchronous libfprint operation to its end, iterating the
// caller's thread-default main context (where libfprint delivers its
// results), as libfprint's own blocking calls do. Events of other sources of
// that context (a dialog's, say) are dispatched meanwhile.
template <typename Start>
GAsyncResult *runToEnd(Start start) {
    GMainContext *context = g_main_context_ref_thread_default();
    GAsyncResult *result = nullptr;
    // The unary + turns the captureless lambda into a plain function pointer, as
    // GAsyncReadyCallback requires. The callback takes its own reference on the result, which the
    // caller then owns and must unref.
    start(+[](GObject *, GAsyncResult *done, gpointer data) {
        *static_cast<GAsyncResult **>(data) = G_ASYNC_RESULT(g_object_ref(done));
    }, &result);
    // The loop ends only once the callback has stored the result, that is, after libfprint has
    // completed the operation.
    while (result == nullptr) {
        g_main_context_iteration(context, TRUE);
    }
    // Drops the reference taken by g_main_context_ref_thread_default.
    g_main_context_unref(context);
    return result;
}

bool openDevice(FpDevice *device, GError **error) {
    GAsyncResult *result = runToEnd([device](GAsyncReadyCallback done, gpointer data) {
        fp_device_open(device, nullptr, done, data);
    });
    // The result is released whether or not the open succeeded, and error is filled only on
    // failure.
    const bool opened = fp_device_open_finish(device, result, error);
    g_object_unref(result);
    return opened;
}

void closeDevice(FpDevice *device) {
    GAsyncResult *result = runToEnd([device](GAsyncReadyCallback done, gpointer data) {
        fp_device_close(device, nullptr, done, data);
    });
    // A failed close is not reported, since this runs only while tearing the reader down.
    fp_device_close_finish(device, result, nullptr);
    g_object_unref(result);
}

FpImage *captureImage(FpDevice *device, GCancellable *cancellable, GError **error) {
    GAsyncResult *result = runToEnd([device, cancellable](GAsyncReadyCallback done, gpointer data) {
        // TRUE makes libfprint wait for a finger. Cancelling the cancellable ends the call with an
        // error instead of an image.
        fp_device_capture(device, TRUE, cancellable, done, data);
    });
    FpImage *image = fp_device_capture_finish(device, result, error);
    g_object_unref(result);
    return image;
}

std::optional<GreyImage> imageOf(FpImage *captured) {
    const auto width = static_cast<int32_t>(fp_image_get_width(captured));
    const auto height = static_cast<int32_t>(fp_image_get_height(captured));
    gsize length = 0;
    const guchar *data = fp_image_get_data(captured, &length);
    // Rejects a buffer holding fewer than width × height bytes: a 200 × 300 image needs 60000.
    // Bytes beyond that count are not copied.
    if (data == nullptr || width <= 0 || height <= 0 ||
        length < static_cast<gsize>(width) * static_cast<gsize>(height)) {
        return std::nullopt;
    }
    GreyImage image{width, height, std::vector<uint8_t>(data, data + static_cast<size_t>(width) * height)};
    // If the reader reports zero or a negative resolution, resampling leaves the scale as it is,
    // and the image is only framed.
    return toScannerFrame(image, fp_image_get_ppmm(captured));
}

// What the user is told when the reader asks for another try.
const char *retryReason(int code) {
    // Any code not listed here, such as a general retry, gets the plain "not read".
    switch (code) {
    case FP_DEVICE_RETRY_TOO_SHORT:
        return "too short";
    case FP_DEVICE_RETRY_CENTER_FINGER:
        return "not centred";
    case FP_DEVICE_RETRY_REMOVE_FINGER:
        return "lift the finger first";
    default:
        return "not read";
    }
}

std::string quotedName(FpDevice *device) {
    const char *name = fp_device_get_name(device);
    // A device without a name is shown as "?".
    return std::string("reader \"") + (name != nullptr ? name : "?") + "\"";
}

} // namespace

// Owns one reference each on the libfprint context and on the opened device. device is set only
// after a successful open.
struct FprintReader::State {
    FpContext *context = nullptr;
    FpDevice *device = nullptr; // open

    State() = default;
    // The device is closed before its reference and the context are dropped. Closing iterates the
    // main context, so destruction waits until libfprint reports the close.
    ~State() {
        if (device != nullptr) {
            closeDevice(device);
            g_object_unref(device);
        }
        if (context != nullptr) {
            g_object_unref(context);
        }
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
};

ReaderSearch FprintReader::open() {
    ReaderSearch search;
    // If no device ends up kept, state goes out of scope here and only releases the context.
    auto state = std::make_unique<State>();
    state->context = fp_context_new();
    std::string refusals;
    auto refuse = [&refusals](const std::string &reason) {
        // Joins reasons with "; ", without a leading separator.
        refusals += refusals.empty() ? reason : "; " + reason;
    };
    GPtrArray *devices = fp_context_get_devices(state->context);
    for (guint i = 0; devices != nullptr && i < devices->len; ++i) {
        auto *device = static_cast<FpDevice *>(g_ptr_array_index(devices, i));
        // Set for every listed device, even one that cannot capture, so the refusals are reported
        // instead of "no reader attached".
        search.attached = true;
        if (!fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE)) {
            refuse(quotedName(device) + " cannot deliver images (it compares fingers on the device only)");
            continue;
        }
        // Once one device is open, later capture-capable devices are neither opened nor named in
        // the refusals.
        if (state->device != nullptr) {
            continue;
        }
        GError *error = nullptr;
        if (openDevice(device, &error)) {
            // The reader takes its own reference on the device and keeps it until State is
            // destroyed.
            state->device = static_cast<FpDevice *>(g_object_ref(device));
        } else {
            refuse(quotedName(device) + " could not be opened: " +
                   (error != nullptr ? error->message : "unknown error"));
            g_clear_error(&error);
        }
    }
    if (state->device != nullptr) {
        search.reader = std::make_unique<FprintReader>(std::move(state));
    } else {
        // With devices listed but none opened, each one either lacked capture or failed to open,
        // so refusals is never empty here.
        search.refusal = search.attached ? refusals : "no reader attached";
    }
    return search;
}

FprintReader::FprintReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

FprintReader::~FprintReader() = default;

std::string FprintReader::description() const {
    const char *driver = fp_device_get_driver(state_->device);
    return quotedName(state_->device) + " (driver " + (driver != nullptr ? driver : "?") + ")";
}

nbio_status_t FprintReader::capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) {
    // The run is built before CAPTURE_STARTED is reported, so a cancel issued in answer to that
    // event already reaches it. The time-out also starts counting here, once for all retries.
    CaptureRun run(canceller_, timeoutMs);
    events(NBIO_EVENT_CAPTURE_STARTED, "");
    while (!run.ended()) {
        GError *error = nullptr;
        // While this blocks, iterating the context dispatches the run's time-out and cancel
        // sources, which end the run and cancel the cancellable.
        FpImage *captured = captureImage(state_->device, run.cancellable(), &error);
        if (captured != nullptr) {
            const std::optional<GreyImage> read = imageOf(captured);
            g_object_unref(captured);
            if (!read) {
                events(NBIO_EVENT_CAPTURE_FAILED, description() + " delivered an unreadable image");
                return NBIO_ERROR_FUNCTION_FAIL;
            }
            image = *read;
            return NBIO_OK;
        }
        // Once the run has ended, the capture's error is dropped, and the run's end decides the
        // status.
        if (run.ended()) {
            g_clear_error(&error);
            break;
        }
        if (error != nullptr && error->domain == FP_DEVICE_RETRY) {
            events(NBIO_EVENT_RETRY, retryReason(error->code));
            g_clear_error(&error);
            continue;
        }
        std::string reason = description() + " failed: " + (error != nullptr ? error->message : "unknown error");
        // g_error_matches returns false for a null error, so this check needs no null test.
        if (g_error_matches(error, FP_DEVICE_ERROR, FP_DEVICE_ERROR_TOO_HOT)) {
            reason += " (let it cool down for a few minutes)";
        }
        g_clear_error(&error);
        events(NBIO_EVENT_CAPTURE_FAILED, reason);
        return NBIO_ERROR_FUNCTION_FAIL;
    }
    // Reached only after the run ended. Since finish never records None, any end other than
    // TimedOut is Cancelled.
    return run.end() == CaptureRun::End::TimedOut ? nbio_status_t{NBIO_ERROR_CAPTURE_TIMEOUT}
                                                  : nbio_status_t{NBIO_ERROR_USER_CANCEL};
}

} // namespace scanner_sdk
