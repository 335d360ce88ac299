#include "fprint_reader.h"

#include <fprint.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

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
    start(+[](GObject *, GAsyncResult *done, gpointer data) {
        *static_cast<GAsyncResult **>(data) = G_ASYNC_RESULT(g_object_ref(done));
    }, &result);
    while (result == nullptr) {
        g_main_context_iteration(context, TRUE);
    }
    g_main_context_unref(context);
    return result;
}

bool openDevice(FpDevice *device) {
    GAsyncResult *result = runToEnd([device](GAsyncReadyCallback done, gpointer data) {
        fp_device_open(device, nullptr, done, data);
    });
    const bool opened = fp_device_open_finish(device, result, nullptr);
    g_object_unref(result);
    return opened;
}

void closeDevice(FpDevice *device) {
    GAsyncResult *result = runToEnd([device](GAsyncReadyCallback done, gpointer data) {
        fp_device_close(device, nullptr, done, data);
    });
    fp_device_close_finish(device, result, nullptr);
    g_object_unref(result);
}

FpImage *captureImage(FpDevice *device, GCancellable *cancellable, GError **error) {
    GAsyncResult *result = runToEnd([device, cancellable](GAsyncReadyCallback done, gpointer data) {
        fp_device_capture(device, TRUE, cancellable, done, data);
    });
    FpImage *image = fp_device_capture_finish(device, result, error);
    g_object_unref(result);
    return image;
}

// Cancels a capture when its time is up, from a thread of its own.
class CaptureTimer {
public:
    CaptureTimer(int32_t timeoutMs, GCancellable *cancellable) {
        if (timeoutMs > 0) {
            thread_ = std::thread([this, timeoutMs, cancellable] {
                std::unique_lock lock(mutex_);
                if (!finished_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; })) {
                    expired_ = true;
                    g_cancellable_cancel(cancellable);
                }
            });
        }
    }
    ~CaptureTimer() { stop(); }
    CaptureTimer(const CaptureTimer &) = delete;
    CaptureTimer &operator=(const CaptureTimer &) = delete;

    // Stops the timer; true when it had already expired.
    bool stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool expired_ = false;
    std::thread thread_;
};

std::optional<GreyImage> imageOf(FpImage *captured) {
    const auto width = static_cast<int32_t>(fp_image_get_width(captured));
    const auto height = static_cast<int32_t>(fp_image_get_height(captured));
    gsize length = 0;
    const guchar *data = fp_image_get_data(captured, &length);
    if (data == nullptr || width <= 0 || height <= 0 ||
        length < static_cast<gsize>(width) * static_cast<gsize>(height)) {
        return std::nullopt;
    }
    GreyImage image{width, height, std::vector<uint8_t>(data, data + static_cast<size_t>(width) * height)};
    return resampleTo500Dpi(image, fp_image_get_ppmm(captured));
}

} // namespace

struct FprintReader::State {
    FpContext *context = nullptr;
    FpDevice *device = nullptr; // open

    std::mutex mutex; // guards running and userCancelled
    GCancellable *running = nullptr;
    bool userCancelled = false;

    State() = default;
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

std::unique_ptr<FprintReader> FprintReader::open(bool *readerPresent) {
    if (readerPresent != nullptr) {
        *readerPresent = false;
    }
    auto state = std::make_unique<State>();
    {
        state->context = fp_context_new();
        GPtrArray *devices = fp_context_get_devices(state->context);
        for (guint i = 0; devices != nullptr && i < devices->len && state->device == nullptr; ++i) {
            auto *device = static_cast<FpDevice *>(g_ptr_array_index(devices, i));
            if (!fp_device_has_feature(device, FP_DEVICE_FEATURE_CAPTURE)) {
                continue;
            }
            if (readerPresent != nullptr) {
                *readerPresent = true;
            }
            if (openDevice(device)) {
                state->device = static_cast<FpDevice *>(g_object_ref(device));
            }
        }
    }
    if (state->device == nullptr) {
        return nullptr;
    }
    return std::make_unique<FprintReader>(std::move(state));
}

FprintReader::FprintReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

FprintReader::~FprintReader() = default;

nbio_status_t FprintReader::capture(int32_t timeoutMs, GreyImage &image) {
    GCancellable *cancellable = g_cancellable_new();
    {
        std::lock_guard lock(state_->mutex);
        state_->running = cancellable;
        state_->userCancelled = false;
    }
    nbio_status_t status = NBIO_ERROR_FUNCTION_FAIL;
    CaptureTimer timer(timeoutMs, cancellable);
    {
        for (;;) {
            GError *error = nullptr;
            FpImage *captured = captureImage(state_->device, cancellable, &error);
            if (captured != nullptr) {
                if (auto read = imageOf(captured)) {
                    image = fitToFrame(*read, NBIO_IMAGE_WIDTH, NBIO_IMAGE_HEIGHT);
                    status = NBIO_OK;
                }
                g_object_unref(captured);
                break;
            }
            const bool retry = error != nullptr && error->domain == FP_DEVICE_RETRY;
            const bool cancelled = g_cancellable_is_cancelled(cancellable) ||
                                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            if (cancelled) {
                status = NBIO_ERROR_CAPTURE_TIMEOUT; // settled below
                break;
            }
            if (!retry) {
                break;
            }
        }
    }
    const bool expired = timer.stop();
    {
        std::lock_guard lock(state_->mutex);
        state_->running = nullptr;
        if (status == NBIO_ERROR_CAPTURE_TIMEOUT && (state_->userCancelled || !expired)) {
            status = NBIO_ERROR_USER_CANCEL;
        }
    }
    g_object_unref(cancellable);
    return status;
}

void FprintReader::cancel() {
    std::lock_guard lock(state_->mutex);
    if (state_->running != nullptr) {
        state_->userCancelled = true;
        g_cancellable_cancel(state_->running);
    }
}

} // namespace scanner_sdk
