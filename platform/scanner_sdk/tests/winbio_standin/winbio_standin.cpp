// A stand-in for the Windows Biometric Framework's winbio.dll, for the tests
// under Wine (which has no biometric service): the calls the reader makes,
// implemented from the API documentation, serving one image file as raw
// samples. Built by the test build only, never packed.
//
// Set in the environment of the process (read at every call):
//   FCC_WINBIO_IMAGE       a PGM or BMP file; without it no unit is listed
//   FCC_WINBIO_RESOLUTION  the image's resolution: "500" (pixels per inch,
//                          the default) or "197/cm"
//   FCC_WINBIO_REJECTS     reject details for the first captures of a
//                          session, "1,5" = too high, then too fast
//   FCC_WINBIO_DELAY_MS    how long each capture takes (WinBioCancel ends it)
//   FCC_WINBIO_FAULT       service-stopped, open-denied, capture-denied,
//                          no-raw or malformed (a data block past the end)
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "image_files.h"
#include "winbio_api.h"
#include "winbio_sample_builder.h"

namespace wb = scanner_sdk::winbio;

namespace {

// This is the Windows E_INVALIDARG code. It is returned for null outputs and for any parameter
// other than the ones the reader passes.
constexpr wb::HResult kInvalidArgument = static_cast<wb::HResult>(0x80070057u);

// Each call reads the variable afresh, so a test can change it between calls. An unset or empty
// variable reads as empty, and so does a value of 1024 characters or more, because the API then
// returns the size it needs.
std::string setting(const char *name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// The match must be exact, so one fault is active at a time.
bool fault(const char *which) { return setting("FCC_WINBIO_FAULT") == which; }

// The open sessions: captures so far and a pending cancel. Process-wide, as
// the service's sessions are.
struct Sessions {
    // Guards next and open; captures wait on wake while holding it.
    std::mutex mutex;
    // WinBioCancel notifies this to end a capture's delay early.
    std::condition_variable wake;
    // Handles start at 1 and only count up, so a closed handle is never handed out again.
    wb::SessionHandle next = 1;
    struct Session {
        // Counts every capture started in the session, cancelled ones included, and serves as the
        // index into FCC_WINBIO_REJECTS.
        size_t captures = 0;
        // Set by WinBioCancel and cleared when a capture starts, so a cancel sent while no capture
        // waits is lost.
        bool cancelled = false;
    };
    std::map<wb::SessionHandle, Session> open;
};

// A function-local static is built once on first use, with thread-safe initialisation.
Sessions &sessions() {
    static Sessions all;
    return all;
}

// Parses "1,5" to {1, 5}: the first pass takes "1" and moves to position 2; then find returns
// npos, the substring runs to the end and gives "5", and at jumps to the end. An empty or unset
// list gives no details.
std::vector<wb::RejectDetail> rejects() {
    std::vector<wb::RejectDetail> details;
    const std::string list = setting("FCC_WINBIO_REJECTS");
    size_t at = 0;
    while (at < list.size()) {
        const size_t comma = list.find(',', at);
        details.push_back(static_cast<wb::RejectDetail>(std::stoul(list.substr(at, comma - at))));
        at = comma == std::string::npos ? list.size() : comma + 1;
    }
    return details;
}

// The memory is zeroed, so bytes that are not written stay 0. WinBioFree gives it back to the same
// process heap.
template <typename T>
T *allocate(size_t bytes) {
    return static_cast<T *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
}

} // namespace

extern "C" {

// The outputs are emptied before any check that can fail, so a caller never sees stale values. No
// image file means no unit is listed and kOk is returned; otherwise exactly one unit, with id 1,
// is listed.
__declspec(dllexport) wb::HResult FCC_WINBIO_CALL WinBioEnumBiometricUnits(uint32_t factor, wb::UnitSchema **units,
                                                                          size_t *count) {
    if (units == nullptr || count == nullptr || factor != wb::kTypeFingerprint) {
        return kInvalidArgument;
    }
    *units = nullptr;
    *count = 0;
    if (fault("service-stopped")) {
        return wb::kServiceNotActive;
    }
    if (setting("FCC_WINBIO_IMAGE").empty()) {
        return wb::kOk;
    }
    wb::UnitSchema *unit = allocate<wb::UnitSchema>(sizeof(wb::UnitSchema));
    unit->unitId = 1;
    unit->poolType = wb::kPoolSystem;
    unit->biometricFactor = wb::kTypeFingerprint;
    unit->capabilities = 1; // a sensor
    // sizeof counts the terminating zero char16_t, so description must hold at least that many
    // bytes.
    const char16_t name[] = u"Stand-in fingerprint unit";
    std::memcpy(unit->description, name, sizeof name);
    *units = unit;
    *count = 1;
    return wb::kOk;
}

// Only the reader's own call is accepted: fingerprint, system pool, raw flag and no unit list. A
// stopped service is checked before access denial.
__declspec(dllexport) wb::HResult FCC_WINBIO_CALL WinBioOpenSession(uint32_t factor, uint32_t poolType,
                                                                   uint32_t flags, wb::UnitId *, size_t unitCount,
                                                                   void *, wb::SessionHandle *session) {
    if (session == nullptr || factor != wb::kTypeFingerprint || poolType != wb::kPoolSystem ||
        flags != wb::kFlagRaw || unitCount != 0) {
        return kInvalidArgument;
    }
    if (fault("service-stopped")) {
        return wb::kServiceNotActive;
    }
    if (fault("open-denied")) {
        return wb::kAccessDenied;
    }
    Sessions &all = sessions();
    std::lock_guard lock(all.mutex);
    *session = all.next++;
    all.open[*session] = {};
    return wb::kOk;
}

__declspec(dllexport) wb::HResult FCC_WINBIO_CALL WinBioCaptureSample(wb::SessionHandle session, uint8_t purpose,
                                                                     uint8_t flags, wb::UnitId *unit, wb::Bir **sample,
                                                                     size_t *sampleSize, wb::RejectDetail *reject) {
    if (sample == nullptr || purpose == 0 || flags != wb::kDataFlagRaw) {
        return kInvalidArgument;
    }
    *sample = nullptr;
    if (sampleSize != nullptr) {
        *sampleSize = 0;
    }
    if (reject != nullptr) {
        *reject = 0;
    }
    Sessions &all = sessions();
    size_t capture = 0;
    {
        std::unique_lock lock(all.mutex);
        const auto found = all.open.find(session);
        if (found == all.open.end()) {
            return wb::kInvalidUnit;
        }
        // The flag is cleared first, so an earlier cancel does not end this capture. The count is
        // taken before the wait, so a cancelled capture still uses up a reject.
        found->second.cancelled = false;
        capture = found->second.captures++;
        const std::string delay = setting("FCC_WINBIO_DELAY_MS");
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(delay.empty() ? 0 : std::stol(delay));
        // The lock is released during wait_until, so WinBioCancel can run. The loop rechecks both
        // conditions because of spurious wakeups. With no delay, until is already reached and the
        // loop is skipped.
        while (!all.open[session].cancelled && std::chrono::steady_clock::now() < until) {
            all.wake.wait_until(lock, until);
        }
        if (all.open[session].cancelled) {
            return wb::kCanceled;
        }
    }
    // The unit is set only after the wait, so a cancelled capture leaves it untouched.
    if (unit != nullptr) {
        *unit = 1;
    }
    // Fault checks come after the wait, so the configured delay applies to failing captures too.
    if (fault("capture-denied")) {
        return wb::kAccessDenied;
    }
    if (fault("no-raw")) {
        return wb::kUnsupportedDataFormat;
    }
    // With "1,5", capture 0 is rejected with detail 1, capture 1 with detail 5, and capture 2
    // onward returns the image.
    const std::vector<wb::RejectDetail> details = rejects();
    if (capture < details.size()) {
        if (reject != nullptr) {
            *reject = details[capture];
        }
        return wb::kBadCapture;
    }
    // The file is read on every capture. An unreadable file gives kBadCapture with reject detail
    // 0.
    const auto image = scanner_sdk::readGreyImageFile(setting("FCC_WINBIO_IMAGE"));
    if (!image) {
        return wb::kBadCapture;
    }
    test_support::WinBioSampleSpec spec{image->width, image->height, image->pixels.data()};
    const std::string resolution = setting("FCC_WINBIO_RESOLUTION");
    if (!resolution.empty()) {
        // std::stoul stops at the first non-digit, so "197/cm" gives 197 and the "/cm" is detected
        // below.
        spec.resolution = static_cast<uint16_t>(std::stoul(resolution));
        if (resolution.find("/cm") != std::string::npos) {
            spec.scaleUnits = wb::kAnsi381ScaleUnitsPerCm;
        }
    }
    std::vector<uint8_t> bytes = test_support::buildWinBioSample(spec);
    if (fault("malformed")) {
        // Setting the data block's size to the whole sample length makes the block run
        // kSampleDataAt bytes past the end.
        const uint32_t pastTheEnd = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data() + offsetof(wb::Bir, standardDataBlock) + offsetof(wb::BirData, size), &pastTheEnd,
                    sizeof pastTheEnd);
    }
    *sample = allocate<wb::Bir>(bytes.size());
    // The caller owns the copy and must release it with WinBioFree.
    std::memcpy(*sample, bytes.data(), bytes.size());
    if (sampleSize != nullptr) {
        *sampleSize = bytes.size();
    }
    return wb::kOk;
}

__declspec(dllexport) wb::HResult FCC_WINBIO_CALL WinBioFree(void *address) {
    if (address != nullptr) {
        HeapFree(GetProcessHeap(), 0, address);
    }
    return wb::kOk;
}

// Cancel only sets the flag and wakes the waiters. A capture already past its wait is unaffected.
__declspec(dllexport) wb::HResult FCC_WINBIO_CALL WinBioCancel(wb::SessionHandle session) {
    Sessions &all = sessions();
    std::lock_guard lock(all.mutex);
    const auto found = all.open.find(session);
    if (found == all.open.end()) {
        return wb::kInvalidUnit;
    }
    found->second.cancelled = true;
    all.wake.notify_all();
    return wb::kOk;
}

__declspec(dllexport) wb::HResult FCC_WINBIO_CALL WinBioCloseSession(wb::SessionHandle session) {
    Sessions &all = sessions();
    std::lock_guard lock(all.mutex);
    // erase returns 1 only for an open handle, so an unknown or already closed handle gives
    // kInvalidUnit.
    return all.open.erase(session) == 1 ? wb::kOk : wb::kInvalidUnit;
}

} // extern "C"
