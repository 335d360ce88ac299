// Scripted scanner SDK for the device tests: every NBioAPI_* call is logged,
// and its results come from the script.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scanner_sdk.h"

namespace sdk_double {

inline constexpr nbio_handle_t kHandle = 77;
inline constexpr nbio_record_handle_t kProcessedRecord = 11;
inline constexpr nbio_record_handle_t kAuditRecord = 12;

struct Script {
    nbio_status_t versionStatus = NBIO_OK;
    nbio_version_t version{4, 6000};
    std::map<nbio_device_id_t, nbio_status_t> openResults; // missing: success
    nbio_status_t captureStatus = NBIO_OK;
    nbio_status_t exportStatus = NBIO_OK;
    uint32_t width = 248;
    uint32_t height = 292;
    bool brokenChain = false;   // the export hands out a null sample pointer
    std::vector<uint8_t> pixels; // the exported pixels (width x height)
    std::function<void()> duringCapture; // run inside NBioAPI_Capture
};

struct Log {
    std::vector<std::string> calls;
    bool wrongHandle = false; // a call came with another handle than kHandle
    nbio_window_option_t option{};
    int32_t timeout = 0;
    uint8_t purpose = 0;
    uint8_t exportForm = 0;
    nbio_record_handle_t exportedRecord = 0;
};

Script &script();
Log &log();
void reset(); // a fresh script and an empty log

} // namespace sdk_double
