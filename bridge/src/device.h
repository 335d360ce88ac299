// The scanner session over the SDK: open, close and capture.
#pragma once

#include <cstdint>

#include "scanner_sdk.h"

namespace kestrom {

// Opens a session into handle (which stays set whatever the outcome) and the
// device (reader 4, else automatic 255). A session already in handle is
// closed first. 0, 257 for a missing or too old SDK
// version, or the status of the last device opening.
int32_t openDevice(nbio_handle_t &handle);

// Opens a session into handle and exactly the device given (2 the simulated
// scanner, 4 the reader, 255 the SDK's automatic choice), with the same
// version check and session rules as openDevice.
int32_t openDeviceById(nbio_handle_t &handle, nbio_device_id_t deviceId);

// Closes the devices and terminates the session; 4 when handle is 0.
int32_t closeDevice(nbio_handle_t &handle);

// Captures a finger and copies its 248 x 292 image into image.
int32_t scanImage(nbio_handle_t handle, uint8_t *image, int32_t timeout);

} // namespace kestrom
