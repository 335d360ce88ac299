// How long a capture may wait for a finger, the same with or without a main
// loop.
#pragma once

#include <cstdint>

#include "scanner_sdk.h"

namespace scanner_sdk {

// The time-out a capture really gets: timeoutMs, or the longest a capture may
// wait when timeoutMs is 0 or below or longer than that.
inline int32_t captureTimeLimit(int32_t timeoutMs) {
    return timeoutMs <= 0 || timeoutMs > NBIO_CAPTURE_TIMEOUT_MAX_MS ? int32_t{NBIO_CAPTURE_TIMEOUT_MAX_MS}
                                                                      : timeoutMs;
}

} // namespace scanner_sdk
