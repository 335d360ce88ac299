/*
 * Implements a Session, which owns at most one capture device (the platform's fingerprint reader
 * or the simulated scanner) and the records its captures produce. Device changes and captures hold
 * deviceMutex_ only long enough to swap or copy the shared_ptr, so cancelCapture can reach a
 * device while a capture runs on it. A successful capture stores two records, an empty processed
 * one and an audit one holding the image. exportImage lends out pointers into a record, and they
 * stay valid until freeRecord drops that record. Events go through report to the sink given at
 * construction.
 */
#include "session.h"

#if defined(_WIN32)
#include "winbio_reader.h"
#else
#include "fprint_reader.h"
#endif
#include "simulated_scanner.h"

namespace scanner_sdk {

void Session::report(uint32_t event, const std::string &text) const {
    if (events_) {
        events_(event, text);
    }
}

nbio_status_t Session::openDevice(nbio_device_id_t deviceId) {
    if (deviceId != NBIO_DEVICE_SIMULATED && deviceId != NBIO_DEVICE_READER &&
        deviceId != NBIO_DEVICE_AUTO) {
        return NBIO_ERROR_INVALID_DEVICE_ID;
    }
    // A session has one device: the previous one is closed first, so that a
    // reader being opened again is free.
    {
        std::lock_guard lock(deviceMutex_);
        // If the open below fails, the session is left with no device at all.
        device_.reset();
    }
    std::shared_ptr<CaptureSource> device;
    std::string refusal;
    bool readerAttached = false;
    // Both READER and AUTO look for a real reader first.
    if (deviceId != NBIO_DEVICE_SIMULATED) {
#if defined(_WIN32)
        ReaderSearch search = WinBioReader::open();
#else
        ReaderSearch search = FprintReader::open();
#endif
        device = std::move(search.reader);
        refusal = std::move(search.refusal);
        readerAttached = search.attached;
    }
    // Automatic takes the simulated scanner only when no reader of any kind
    // is attached: a reader that cannot deliver images or fails to open must
    // not be replaced by pictures from a folder.
    if (device == nullptr && (deviceId == NBIO_DEVICE_SIMULATED || (deviceId == NBIO_DEVICE_AUTO && !readerAttached))) {
        const std::string folder = simulatedImageFolder();
        device = SimulatedScanner::open(folder, simulatedScanDelay());
        // An empty folder means none was found, which selects the first refusal text.
        if (device == nullptr) {
            refusal = folder.empty() ? std::string("simulated scanner: no image folder (set ") + kScannerImagesVariable + ")"
                                     : "simulated scanner: no PGM or BMP image in " + folder;
        }
    }
    if (device == nullptr) {
        // The refusal text comes either from the reader search or from the simulated scanner.
        report(NBIO_EVENT_DEVICE_REFUSED, refusal);
        return NBIO_ERROR_DEVICE_OPEN_FAIL;
    }
    // Reported before the device is stored, outside the lock.
    report(NBIO_EVENT_DEVICE_OPENED, device->description());
    std::lock_guard lock(deviceMutex_);
    device_ = std::move(device);
    return NBIO_OK;
}

nbio_status_t Session::closeDevice(nbio_device_id_t deviceId) {
    std::shared_ptr<CaptureSource> closing;
    {
        std::lock_guard lock(deviceMutex_);
        // Closing needs the id of the device actually open; a mismatch or no device leaves things
        // unchanged and returns NBIO_ERROR_INVALID_DEVICE_ID.
        if (device_ == nullptr || device_->deviceId() != deviceId) {
            return NBIO_ERROR_INVALID_DEVICE_ID;
        }
        closing = std::move(device_);
    }
    return NBIO_OK; // closing is released here, outside the lock
}

nbio_device_id_t Session::openedDeviceId() {
    std::lock_guard lock(deviceMutex_);
    return device_ == nullptr ? nbio_device_id_t{NBIO_DEVICE_NONE} : device_->deviceId();
}

nbio_record_handle_t Session::addRecord(std::unique_ptr<CapturedRecord> record) {
    // Skips 0 and handles still held, so a wrapped counter cannot reuse a live record's handle.
    while (nextRecord_ == 0 || records_.count(nextRecord_) != 0) {
        ++nextRecord_;
    }
    const nbio_record_handle_t handle = nextRecord_++;
    records_.emplace(handle, std::move(record));
    return handle;
}

nbio_status_t Session::capture(nbio_record_handle_t *processed, int32_t timeoutMs,
                               nbio_record_handle_t *audit, const nbio_window_option_t *option) {
    if (processed == nullptr || audit == nullptr) {
        return NBIO_ERROR_INVALID_POINTER;
    }
    // An option, when given, must state the size of this SDK's structure; its other fields are not
    // read here.
    if (option != nullptr && option->length != sizeof(nbio_window_option_t)) {
        return NBIO_ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<CaptureSource> device;
    {
        std::lock_guard lock(deviceMutex_);
        // Copied under the lock and then used without it, so cancelCapture and closeDevice stay
        // callable while a capture waits.
        device = device_;
    }
    if (device == nullptr) {
        return NBIO_ERROR_DEVICE_OPEN_FAIL;
    }
    auto record = std::make_unique<CapturedRecord>();
    const nbio_status_t status = device->capture(timeoutMs, record->image, [this](uint32_t event, const std::string &text) {
        report(event, text);
    });
    // Sent whether the capture succeeded, failed, timed out or was cancelled.
    report(NBIO_EVENT_CAPTURE_ENDED, "");
    // On failure no record is kept and the output handles are left untouched. On success processed
    // gets the lower handle: 1 and 2 for audit in a fresh session.
    if (status != NBIO_OK) {
        return status;
    }
    *processed = addRecord(std::make_unique<CapturedRecord>());
    *audit = addRecord(std::move(record));
    return NBIO_OK;
}

nbio_status_t Session::exportImage(const nbio_export_input_t *input, nbio_export_image_t *result) {
    if (input == nullptr || result == nullptr) {
        return NBIO_ERROR_INVALID_POINTER;
    }
    if (input->form != NBIO_EXPORT_FORM_HANDLE) {
        return NBIO_ERROR_INVALID_PARAMETER;
    }
    if (input->data == nullptr) {
        return NBIO_ERROR_INVALID_POINTER;
    }
    // input->data is read as a pointer to a record handle, the only form this method accepts.
    const auto found = records_.find(*static_cast<const nbio_record_handle_t *>(input->data));
    if (found == records_.end()) {
        return NBIO_ERROR_INVALID_HANDLE;
    }
    CapturedRecord &record = *found->second;
    // Processed records hold no image, so exporting one returns NBIO_ERROR_INVALID_PARAMETER.
    if (record.image.pixels.empty()) {
        return NBIO_ERROR_INVALID_PARAMETER;
    }
    // The sample and finger are rebuilt on each export and live inside the record, so the pointers
    // in result stay valid until freeRecord erases it.
    record.sample.sampleIndex = 0;
    record.sample.pixels = record.image.pixels.data();
    record.finger.fingerId = 0;
    record.finger.sampleCount = 1;
    record.finger.samples = &record.sample;
    *result = nbio_export_image_t{};
    result->length = sizeof(nbio_export_image_t);
    result->imageDepth = 8;
    result->imageWidth = static_cast<uint32_t>(record.image.width);
    result->imageHeight = static_cast<uint32_t>(record.image.height);
    result->fingerCount = 1;
    result->fingers = &record.finger;
    return NBIO_OK;
}

nbio_status_t Session::freeRecord(nbio_record_handle_t record) {
    // map::erase by key returns the number of entries removed, here 0 or 1.
    return records_.erase(record) == 1 ? nbio_status_t{NBIO_OK} : nbio_status_t{NBIO_ERROR_INVALID_HANDLE};
}

void Session::cancelCapture() {
    std::shared_ptr<CaptureSource> device;
    {
        std::lock_guard lock(deviceMutex_);
        device = device_;
    }
    // With no device open, cancelling does nothing.
    if (device != nullptr) {
        device->cancel();
    }
}

} // namespace scanner_sdk
