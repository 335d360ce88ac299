/*
 * Replaces the scanner SDK's C functions with scripted answers for the device tests. Each call
 * appends its name to a shared log, and each answer comes from a shared script that tests fill in
 * before calling. reset() clears both between tests. Calls after Init check that they got the
 * handle Init gave out and flag any other. Capture can run a test callback in the middle of the
 * call, and the image export hands back pointers into the script's pixel buffer.
 */
#include "sdk_double.h"

namespace sdk_double {

namespace {
Script g_script;
Log g_log;
// Kept at namespace scope so the pointers the export returns stay valid after it returns. The
// pixels they lead to belong to the script and change with it.
nbio_image_sample_t g_sample{};
nbio_finger_images_t g_finger{};

// Logs the call and sets a sticky flag when the handle differs from kHandle; DeviceTest's TearDown
// checks that flag.
void record(nbio_handle_t handle, std::string call) {
    if (handle != kHandle) {
        g_log.wrongHandle = true;
    }
    g_log.calls.push_back(std::move(call));
}
} // namespace

Script &script() { return g_script; }
Log &log() { return g_log; }
void reset() {
    g_script = Script{};
    g_log = Log{};
}

} // namespace sdk_double

using namespace sdk_double;

extern "C" {

// Init logs directly, because it has no handle to check yet; it is the call that gives one out.
nbio_status_t NBioAPI_Init(nbio_handle_t *handle) {
    g_log.calls.push_back("Init");
    *handle = kHandle;
    return NBIO_OK;
}

nbio_status_t NBioAPI_Terminate(nbio_handle_t handle) {
    record(handle, "Terminate");
    return NBIO_OK;
}

nbio_status_t NBioAPI_GetVersion(nbio_handle_t handle, nbio_version_t *version) {
    record(handle, "GetVersion");
    // The version is written only on success, so a failing query leaves the caller's value as it
    // was.
    if (g_script.versionStatus == NBIO_OK) {
        *version = g_script.version;
    }
    return g_script.versionStatus;
}

nbio_status_t NBioAPI_OpenDevice(nbio_handle_t handle, nbio_device_id_t deviceId) {
    record(handle, "OpenDevice " + std::to_string(deviceId));
    const auto found = g_script.openResults.find(deviceId);
    // Any id without a scripted result opens with NBIO_OK.
    return found == g_script.openResults.end() ? nbio_status_t{NBIO_OK} : found->second;
}

nbio_status_t NBioAPI_CloseDevice(nbio_handle_t handle, nbio_device_id_t deviceId) {
    record(handle, "CloseDevice " + std::to_string(deviceId));
    return NBIO_OK;
}

nbio_device_id_t NBioAPI_GetOpenedDeviceID(nbio_handle_t handle) {
    record(handle, "GetOpenedDeviceID");
    // Always answers that no device is open, whatever was opened.
    return NBIO_DEVICE_NONE;
}

nbio_status_t NBioAPI_Capture(nbio_handle_t handle, uint8_t purpose, nbio_record_handle_t *processed,
                              int32_t timeoutMs, nbio_record_handle_t *audit,
                              const nbio_window_option_t *option) {
    record(handle, "Capture");
    g_log.purpose = purpose;
    g_log.timeout = timeoutMs;
    if (option != nullptr) {
        g_log.option = *option;
    }
    // Runs before the status is chosen, so calls made from the callback find the capture still in
    // progress.
    if (g_script.duringCapture) {
        g_script.duringCapture();
    }
    // On failure, neither record handle is written.
    if (g_script.captureStatus != NBIO_OK) {
        return g_script.captureStatus;
    }
    *processed = kProcessedRecord;
    *audit = kAuditRecord;
    return NBIO_OK;
}

nbio_status_t NBioAPI_NBioBSPToImage(nbio_handle_t handle, const nbio_export_input_t *input,
                                     nbio_export_image_t *result) {
    record(handle, "NBioBSPToImage");
    g_log.exportForm = input->form;
    // The input's data is read as a pointer to a record handle, which is what the handle export
    // form passes.
    g_log.exportedRecord = *static_cast<const nbio_record_handle_t *>(input->data);
    if (g_script.exportStatus != NBIO_OK) {
        return g_script.exportStatus;
    }
    g_sample.pixels = g_script.pixels.data();
    g_finger.sampleCount = 1;
    // A broken chain keeps the reported sizes but gives a null samples pointer.
    g_finger.samples = g_script.brokenChain ? nullptr : &g_sample;
    result->imageWidth = g_script.width;
    result->imageHeight = g_script.height;
    result->fingerCount = 1;
    result->fingers = &g_finger;
    return NBIO_OK;
}

nbio_status_t NBioAPI_FreeFIRHandle(nbio_handle_t handle, nbio_record_handle_t recordHandle) {
    record(handle, "FreeFIRHandle " + std::to_string(recordHandle));
    return NBIO_OK;
}

nbio_status_t NBioAPI_CancelCapture(nbio_handle_t handle) {
    record(handle, "CancelCapture");
    return NBIO_OK;
}

} // extern "C"
