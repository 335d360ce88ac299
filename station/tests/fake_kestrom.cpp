/*
 * Implements the scanner bridge's C entry points over one shared State that tests set and inspect,
 * and reset() restores between tests. Each device call runs the duringCall hook first, so a test
 * can act while the call is under way. Finger_Scan counts itself and records its timeout before
 * the hook and before any failure check.
 */
#include "fake_kestrom.h"

#include <string>

#include "kestrom.h"

namespace fake_kestrom {

// Created on first use and shared by every entry point.
State& state() {
  static State current;
  return current;
}

// Also clears duringCall, so no hook carries over to the next test.
void reset() { state() = State{}; }

}  // namespace fake_kestrom

using fake_kestrom::state;

namespace {

void whileWaiting() {
  if (state().duringCall) state().duringCall();
}

}  // namespace

extern "C" int32_t Finger_OpenDevice(void) {
  whileWaiting();
  state().open = true;
  return state().openStatus;
}

extern "C" int32_t Finger_CloseDevice(void) {
  whileWaiting();
  // Closing without an open session fails.
  if (!state().open) return KESTROM_FUNCTION_FAIL;
  state().open = false;
  return 0;
}

// image must hold KESTROM_SCAN_WIDTH * KESTROM_SCAN_HEIGHT bytes. Pixels wrap modulo 256: fill 250
// at x 10, y 0 gives 4.
extern "C" int32_t Finger_Scan(uint8_t* image, int32_t timeout) {
  ++state().scans;
  state().lastTimeout = timeout;
  whileWaiting();
  if (!state().open) return KESTROM_DEVICE_NOT_OPENED;
  if (state().scanStatus != 0) return state().scanStatus;
  for (int32_t y = 0; y < KESTROM_SCAN_HEIGHT; ++y) {
    for (int32_t x = 0; x < KESTROM_SCAN_WIDTH; ++x) {
      image[y * KESTROM_SCAN_WIDTH + x] = static_cast<uint8_t>(state().fill + x + y);
    }
  }
  return 0;
}

extern "C" const char* Finger_Error(int32_t status) {
  switch (status) {
    case 0: return "FUNCTION_SUCCESS";
    case 4: return "FUNCTION_FAIL";
    case 231: return "DEVICE_NOT_OPENED";
    case 257: return "DEVICE_OPEN_FAIL";
    case 513: return "USER_CANCEL";
    case 515: return "CAPTURE_TIMEOUT";
    default: {
      // The returned pointer stays valid only until the next unknown status overwrites this
      // string.
      static std::string unknown;
      unknown = "UNKNOWN_ERROR [" + std::to_string(status) + "]";
      return unknown.c_str();
    }
  }
}
