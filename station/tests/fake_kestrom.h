// A stand-in for the scanner bridge whose answers the tests choose.
#pragma once

#include <cstdint>
#include <functional>

namespace fake_kestrom {

struct State {
  bool open = false;
  int32_t openStatus = 0;   // what Finger_OpenDevice answers
  int32_t scanStatus = 0;   // what Finger_Scan answers with an open session
  uint8_t fill = 0;         // a successful scan: pixel (x, y) = fill + x + y
  int32_t scans = 0;        // Finger_Scan calls
  int32_t lastTimeout = 0;
  std::function<void()> duringCall;  // run inside each device call, as events dispatched while it waits
};

State& state();
void reset();

}  // namespace fake_kestrom
