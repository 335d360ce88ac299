// Placeholder while the SDK is being written.
#include "scanner_sdk.h"

extern "C" {
SCANNER_SDK_API nbio_status_t NBioAPI_Init(nbio_handle_t *handle) { if (handle) *handle = 1; return NBIO_OK; }
SCANNER_SDK_API nbio_status_t NBioAPI_Terminate(nbio_handle_t) { return NBIO_OK; }
SCANNER_SDK_API nbio_status_t NBioAPI_GetVersion(nbio_handle_t, nbio_version_t *v) { if (v) { v->major = NBIO_VERSION_MAJOR; v->minor = NBIO_VERSION_MINOR; } return NBIO_OK; }
SCANNER_SDK_API nbio_status_t NBioAPI_OpenDevice(nbio_handle_t, nbio_device_id_t) { return NBIO_ERROR_DEVICE_OPEN_FAIL; }
SCANNER_SDK_API nbio_status_t NBioAPI_CloseDevice(nbio_handle_t, nbio_device_id_t) { return NBIO_OK; }
SCANNER_SDK_API nbio_device_id_t NBioAPI_GetOpenedDeviceID(nbio_handle_t) { return NBIO_DEVICE_NONE; }
SCANNER_SDK_API nbio_status_t NBioAPI_Capture(nbio_handle_t, uint8_t, nbio_record_handle_t *, int32_t, nbio_record_handle_t *, const nbio_window_option_t *) { return NBIO_ERROR_DEVICE_OPEN_FAIL; }
SCANNER_SDK_API nbio_status_t NBioAPI_NBioBSPToImage(nbio_handle_t, const nbio_export_input_t *, nbio_export_image_t *) { return NBIO_ERROR_INVALID_HANDLE; }
SCANNER_SDK_API nbio_status_t NBioAPI_FreeFIRHandle(nbio_handle_t, nbio_record_handle_t) { return NBIO_OK; }
SCANNER_SDK_API nbio_status_t NBioAPI_CancelCapture(nbio_handle_t) { return NBIO_OK; }
}
