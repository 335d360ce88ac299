// One SDK session: its open device and its captured records.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "capture_source.h"
#include "scanner_sdk.h"

namespace scanner_sdk {

// A captured record. The audit record holds the image; the exported view
// (sample and finger) points into it.
struct CapturedRecord {
    GreyImage image; // empty for the processed record
    nbio_image_sample_t sample{};
    nbio_finger_images_t finger{};
};

class Session {
public:
    // events receives the session's NBIO_EVENT_* reports (none when empty).
    explicit Session(EventSink events = {}) : events_(std::move(events)) {}

    nbio_status_t openDevice(nbio_device_id_t deviceId);
    nbio_status_t closeDevice(nbio_device_id_t deviceId);
    nbio_device_id_t openedDeviceId();
    nbio_status_t capture(nbio_record_handle_t *processed, int32_t timeoutMs,
                          nbio_record_handle_t *audit, const nbio_window_option_t *option);
    nbio_status_t exportImage(const nbio_export_input_t *input, nbio_export_image_t *result);
    nbio_status_t freeRecord(nbio_record_handle_t record);
    void cancelCapture();

private:
    nbio_record_handle_t addRecord(std::unique_ptr<CapturedRecord> record);
    void report(uint32_t event, const std::string &text) const;

    EventSink events_;

    std::mutex deviceMutex_; // the device is also reached by cancelCapture
    std::shared_ptr<CaptureSource> device_;
    std::map<nbio_record_handle_t, std::unique_ptr<CapturedRecord>> records_;
    nbio_record_handle_t nextRecord_ = 1;
};

} // namespace scanner_sdk
