#include "device.h"

#include <cstring>
#include <string_view>

#include "kestrom.h"

namespace kestrom {

namespace {

constexpr uint32_t kMinimumMajor = 4;
constexpr uint32_t kMinimumMinor = 6000;

bool versionSupported(const nbio_version_t &version) {
    return version.major > kMinimumMajor ||
           (version.major == kMinimumMajor && version.minor >= kMinimumMinor);
}

// The pixels of an exported image when it is exactly the scan size, else null.
const uint8_t *scanPixels(const nbio_export_image_t &exported) {
    if (exported.imageWidth != KESTROM_SCAN_WIDTH || exported.imageHeight != KESTROM_SCAN_HEIGHT ||
        exported.fingers == nullptr || exported.fingers->samples == nullptr) {
        return nullptr;
    }
    return exported.fingers->samples->pixels;
}

// The status of the last device opening the choice makes.
int32_t openChosenDevice(nbio_handle_t handle, DeviceChoice choice) {
    if (choice == DeviceChoice::Simulated) {
        return static_cast<int32_t>(NBioAPI_OpenDevice(handle, NBIO_DEVICE_SIMULATED));
    }
    auto status = static_cast<int32_t>(NBioAPI_OpenDevice(handle, NBIO_DEVICE_READER));
    if (status != KESTROM_SUCCESS && choice == DeviceChoice::Automatic) {
        status = static_cast<int32_t>(NBioAPI_OpenDevice(handle, NBIO_DEVICE_AUTO));
    }
    return status;
}

// Starts a session in handle, ending one still open first (replacing its
// handle would leave it, and the reader it holds, open for the rest of the
// process), and opens a device with openOne when the SDK is recent enough.
template <typename OpenOne> int32_t startSession(nbio_handle_t &handle, OpenOne openOne) {
    if (handle != 0) {
        closeDevice(handle);
    }
    handle = 0;
    NBioAPI_Init(&handle);

    int32_t status = KESTROM_DEVICE_OPEN_FAIL;
    nbio_version_t version{};
    if (NBioAPI_GetVersion(handle, &version) == NBIO_OK && versionSupported(version)) {
        status = openOne();
    }
    NBioAPI_GetOpenedDeviceID(handle);
    return status;
}

} // namespace

std::optional<DeviceChoice> parseDeviceChoice(const char *value) {
    const std::string_view text = value != nullptr ? value : "";
    if (text.empty() || text == "auto") {
        return DeviceChoice::Automatic;
    }
    if (text == "reader") {
        return DeviceChoice::Reader;
    }
    if (text == "simulated") {
        return DeviceChoice::Simulated;
    }
    return std::nullopt;
}

int32_t openDevice(nbio_handle_t &handle, std::optional<DeviceChoice> choice) {
    return startSession(handle, [&] {
        return choice ? openChosenDevice(handle, *choice) : KESTROM_INVALID_DEVICE_ID;
    });
}

int32_t closeDevice(nbio_handle_t &handle) {
    if (handle == 0) {
        return KESTROM_FUNCTION_FAIL;
    }
    NBioAPI_CloseDevice(handle, NBIO_DEVICE_READER);
    NBioAPI_OpenDevice(handle, NBIO_DEVICE_SIMULATED);
    NBioAPI_CloseDevice(handle, NBIO_DEVICE_SIMULATED);
    NBioAPI_Terminate(handle);
    handle = 0;
    return KESTROM_SUCCESS;
}

int32_t scanImage(nbio_handle_t handle, uint8_t *image, int32_t timeout) {
    if (handle == 0) {
        return KESTROM_DEVICE_NOT_OPENED;
    }
    if (image == nullptr) {
        return KESTROM_FUNCTION_FAIL;
    }

    nbio_window_option_t option{};
    option.length = sizeof(option);
    option.windowStyle = 1;
    nbio_record_handle_t processed = 0;
    nbio_record_handle_t audit = 0;
    const nbio_status_t captured =
        NBioAPI_Capture(handle, NBIO_PURPOSE_VERIFY, &processed, timeout, &audit, &option);
    if (captured != NBIO_OK) {
        return static_cast<int32_t>(captured);
    }

    nbio_export_input_t input{};
    input.form = NBIO_EXPORT_FORM_HANDLE;
    input.data = &audit;
    nbio_export_image_t exported{};
    auto status = static_cast<int32_t>(NBioAPI_NBioBSPToImage(handle, &input, &exported));
    if (status == KESTROM_SUCCESS) {
        // Only an image of exactly the scan size is copied: anything else
        // would be read past its end or cut wrongly.
        if (const uint8_t *pixels = scanPixels(exported)) {
            std::memcpy(image, pixels, KESTROM_SCAN_BYTES);
        } else {
            status = KESTROM_FUNCTION_FAIL;
        }
    }
    NBioAPI_FreeFIRHandle(handle, audit);
    return status;
}

int32_t ScannerSession::open(std::optional<DeviceChoice> choice) {
    const Hold hold(busy_);
    return hold.held() ? openDevice(handle_, choice) : KESTROM_DEVICE_BUSY;
}

int32_t ScannerSession::close() {
    const Hold hold(busy_);
    return hold.held() ? closeDevice(handle_) : KESTROM_DEVICE_BUSY;
}

int32_t ScannerSession::scan(uint8_t *image, int32_t timeout) {
    const Hold hold(busy_);
    return hold.held() ? scanImage(handle_, image, timeout) : KESTROM_DEVICE_BUSY;
}

int32_t openDeviceById(nbio_handle_t &handle, nbio_device_id_t deviceId) {
    return startSession(handle, [&] { return static_cast<int32_t>(NBioAPI_OpenDevice(handle, deviceId)); });
}

} // namespace kestrom
