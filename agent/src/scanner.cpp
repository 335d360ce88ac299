/*
 * Drives one scanner session through the kestrom bridge, with a mutex guarding the handle and two
 * flags. scan claims the scanner by setting scanning_ under the lock, runs the capture with the
 * lock released, and clears the flag afterwards. This lets state and cancelScan answer from other
 * threads during a capture. While scanning_ is set, open, close and a second scan return nothing
 * instead of waiting, which keeps handle_ fixed for the running capture. The destructor cancels
 * until the capture has ended and only then closes the device.
 */
#include "scanner.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "device.h"
#include "kestrom.h"

namespace fcc::agent {

std::string_view stateName(ScannerState state) {
    switch (state) {
        case ScannerState::Closed: return "closed";
        case ScannerState::Open: return "open";
        case ScannerState::Scanning: return "scanning";
    }
    // Reached only for a value outside the three enumerators, which is reported as closed.
    return "closed";
}

Scanner::~Scanner() {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (!scanning_) {
                if (handle_ != 0) kestrom::closeDevice(handle_);
                return;
            }
            // The lock is released before sleeping so that scan can take it to clear scanning_.
            // The cancel is repeated every 10 ms until that has happened.
            NBioAPI_CancelCapture(handle_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ScannerState Scanner::state() {
    const std::lock_guard lock(mutex_);
    if (scanning_) return ScannerState::Scanning;
    return deviceOpen_ ? ScannerState::Open : ScannerState::Closed;
}

void Scanner::cancelScan() {
    const std::lock_guard lock(mutex_);
    if (scanning_) NBioAPI_CancelCapture(handle_);
}

std::optional<int32_t> Scanner::open(nbio_device_id_t device) {
    const std::lock_guard lock(mutex_);
    if (scanning_) return std::nullopt;
    // 255 is the automatic choice the bridge makes: KESTROM_SCANNER as for
    // every program, a reader only when it delivers images.
    const int32_t status =
        device == NBIO_DEVICE_AUTO
            ? kestrom::openDevice(handle_, kestrom::parseDeviceChoice(std::getenv(kestrom::kDeviceChoiceVariable)))
            : kestrom::openDeviceById(handle_, device);
    // deviceOpen_ follows the latest open: a failed open leaves it false, and its status is still
    // returned.
    deviceOpen_ = status == KESTROM_SUCCESS;
    return status;
}

std::optional<int32_t> Scanner::close() {
    const std::lock_guard lock(mutex_);
    if (scanning_) return std::nullopt;
    deviceOpen_ = false;
    return kestrom::closeDevice(handle_);
}

std::optional<ScanOutcome> Scanner::scan(int32_t timeoutMs, const std::atomic<bool>* abandoned) {
    nbio_handle_t handle = 0;
    {
        const std::lock_guard lock(mutex_);
        if (scanning_) return std::nullopt;
        scanning_ = true;
        handle = handle_;
    }
    // The session cannot change while scanning_ is set (open and close are
    // refused as busy). The capture runs without the lock so that the state
    // stays readable meanwhile.
    ScanOutcome outcome;
    std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
    // An abandoned scan never touches the device and reports the bridge's user cancel.
    outcome.status = abandoned != nullptr && abandoned->load() ? int32_t{KESTROM_USER_CANCEL}
                                                              : kestrom::scanImage(handle, image.data(), timeoutMs);
    // On any other status, pixels stays empty and the zeroed buffer is discarded.
    if (outcome.status == KESTROM_SUCCESS) outcome.pixels = std::move(image);
    const std::lock_guard lock(mutex_);
    scanning_ = false;
    return outcome;
}

}  // namespace fcc::agent
