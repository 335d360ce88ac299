// The scanner session over the SDK: open, close and capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "scanner_sdk.h"

namespace kestrom {

// Which device Finger_OpenDevice opens (environment variable KESTROM_SCANNER).
enum class DeviceChoice {
    Automatic, // a reader (4), else the SDK's automatic choice (255)
    Reader,    // a reader only (4)
    Simulated, // the simulated scanner only (2)
};

inline constexpr const char *kDeviceChoiceVariable = "KESTROM_SCANNER";

// "auto" (also unset or empty), "reader" or "simulated"; nothing for any
// other value.
std::optional<DeviceChoice> parseDeviceChoice(const char *value);

// Opens a session into handle (which stays set whatever the outcome) and the
// chosen device. A session already in handle is closed first. 0, 257 for a
// missing or too old SDK version, 258 when there is no valid choice, or the
// status of the last device opening.
int32_t openDevice(nbio_handle_t &handle, std::optional<DeviceChoice> choice = DeviceChoice::Automatic);

// Opens a session into handle and exactly the device given (2 the simulated
// scanner, 4 the reader, 255 the SDK's automatic choice), with the same
// version check and session rules as openDevice.
int32_t openDeviceById(nbio_handle_t &handle, nbio_device_id_t deviceId);

// Closes the devices and terminates the session; 4 when handle is 0.
int32_t closeDevice(nbio_handle_t &handle);

// Captures a finger and copies its 248 x 292 image into image.
int32_t scanImage(nbio_handle_t handle, uint8_t *image, int32_t timeout);

// The one scanner session of a process. Each operation holds the session for
// its whole run; one that finds it held, by another thread or by the same
// thread re-entering from a source dispatched while a scan waits for the
// finger, returns KESTROM_DEVICE_BUSY at once and changes nothing.
class ScannerSession {
public:
    int32_t open(std::optional<DeviceChoice> choice);
    int32_t close();
    int32_t scan(uint8_t *image, int32_t timeout);

private:
    // Holds the session for one operation (try-lock, never waits).
    class Hold {
    public:
        explicit Hold(std::atomic<bool> &busy) : busy_(busy), held_(!busy.exchange(true, std::memory_order_acquire)) {}
        ~Hold() {
            if (held_) {
                busy_.store(false, std::memory_order_release);
            }
        }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        bool held() const { return held_; }

    private:
        std::atomic<bool> &busy_;
        bool held_;
    };

    std::atomic<bool> busy_{false};
    nbio_handle_t handle_ = 0; // read and written only while held
};

} // namespace kestrom
