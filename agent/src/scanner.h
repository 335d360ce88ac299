// The scanner as the agent drives it: one session over the bridge's device
// operations, one scan at a time. Requests for the scanner while a scan
// runs are answered as busy, never queued behind it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "scanner_sdk.h"

namespace fcc::agent {

enum class ScannerState { Closed, Open, Scanning };
std::string_view stateName(ScannerState state);

struct ScanOutcome {
    int32_t status = 0;
    std::vector<uint8_t> pixels;  // 248 x 292 on success, else empty
};

class Scanner {
public:
    Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    // Cancels a running scan and closes the session.
    ~Scanner();

    ScannerState state();

    // The bridge's status, or nothing while a scan runs. Device 255 opens
    // as the bridge does (the reader, else the automatic choice); 2 and 4
    // open only that device.
    std::optional<int32_t> open(nbio_device_id_t device);
    std::optional<int32_t> close();
    // Blocks until the scan ends; nothing when another scan runs. A scan
    // whose abandoned flag is set before it starts ends at once as cancelled.
    std::optional<ScanOutcome> scan(int32_t timeoutMs, const std::atomic<bool>* abandoned = nullptr);
    // Ends a running scan at once (it reports the SDK's user cancel).
    void cancelScan();

private:
    std::mutex mutex_;
    nbio_handle_t handle_ = 0;
    bool deviceOpen_ = false;
    bool scanning_ = false;
};

}  // namespace fcc::agent
