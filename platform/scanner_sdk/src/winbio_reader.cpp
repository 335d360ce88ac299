/*
 * Finds the first fingerprint unit of the Windows Biometric Framework, opens a raw session on it
 * and captures grey images from it. open loads winbio.dll into an Api, lists the units, names the
 * reader after the first unit's description or model, opens the session, and hands the resulting
 * State to a new WinBioReader. Any failure leaves no reader and a refusal text in the
 * ReaderSearch. capture runs each blocking WinBioCaptureSample on a worker thread while the
 * calling thread waits on a CaptureRun for the result, the time-out or a cancel, and retries
 * captures the unit rejected. The State owns both the library and the session.
 */
#include "winbio_reader.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>

#include "winbio_api.h"
#include "winbio_sample.h"


namespace scanner_sdk {

namespace {

// winbio.dll and the functions the reader calls; unloaded with the reader.
struct Api {
    // Set only by load; the destructor frees the library when it is set.
    HMODULE module = nullptr;
    winbio::EnumBiometricUnitsFn enumBiometricUnits = nullptr;
    winbio::OpenSessionFn openSession = nullptr;
    winbio::CaptureSampleFn captureSample = nullptr;
    winbio::FreeFn free = nullptr;
    winbio::CancelFn cancel = nullptr;
    winbio::CloseSessionFn closeSession = nullptr;

    Api() = default;
    Api(const Api &) = delete;
    Api &operator=(const Api &) = delete;
    ~Api() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    // From the system folder only: never a winbio.dll beside the program or
    // in the current folder.
    bool load(std::string &why) {
        module = LoadLibraryExW(L"winbio.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            why = "no Windows Biometric Framework on this system (winbio.dll not in the system folder)";
            return false;
        }
        // The && chain stops at the first missing export. Pointers found before it stay set, but
        // open then drops the whole State.
        const bool found = find(enumBiometricUnits, "WinBioEnumBiometricUnits") &&
                           find(openSession, "WinBioOpenSession") && find(captureSample, "WinBioCaptureSample") &&
                           find(free, "WinBioFree") && find(cancel, "WinBioCancel") &&
                           find(closeSession, "WinBioCloseSession");
        if (!found) {
            why = "the system's winbio.dll lacks a function the reader needs";
        }
        return found;
    }

private:
    template <typename Fn>
    bool find(Fn &fn, const char *name) {
        // GetProcAddress returns a generic procedure pointer; going through void * turns it into
        // the typed function pointer of the field.
        fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
        return fn != nullptr;
    }
};

std::string hresultText(winbio::HResult result) {
    char text[16];
    // The value is cast to uint32_t first so its bit pattern is printed as eight upper-case hex
    // digits, e.g. 1 becomes "0x00000001". "0x" plus eight digits and the terminator fit the
    // 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(result)));
    return text;
}

// What the user is told of a failed call of the biometric service.
std::string failureText(winbio::HResult result) {
    // Codes with a known cause get advice; any other code is shown only as its hex value.
    switch (result) {
    case winbio::kAccessDenied:
        return "access denied (raw capture on Windows needs a program run as administrator or as a service "
               "account)";
    case winbio::kServiceDisabled:
    case winbio::kServiceNotActive:
    case winbio::kRpcServerUnavailable:
        return "the Windows Biometric Service is not running (start the service WbioSrvc)";
    case winbio::kUnsupportedFactor:
    case winbio::kUnsupportedDataFormat:
    case winbio::kUnsupportedDataType:
    case static_cast<winbio::HResult>(0x80004001u): // E_NOTIMPL
        return "the unit cannot deliver raw images (" + hresultText(result) + ")";
    default:
        return "error " + hresultText(result);
    }
}

// What the user is told when the unit rejected a capture.
const char *rejectText(winbio::RejectDetail detail) {
    // Any detail not listed, including 0, is reported as "not read".
    switch (detail) {
    case winbio::kFpTooHigh:
        return "too high";
    case winbio::kFpTooLow:
        return "too low";
    case winbio::kFpTooLeft:
        return "too far left";
    case winbio::kFpTooRight:
        return "too far right";
    case winbio::kFpTooFast:
        return "too fast";
    case winbio::kFpTooSlow:
        return "too slow";
    case winbio::kFpPoorQuality:
        return "poor quality";
    case winbio::kFpTooSkewed:
        return "skewed";
    case winbio::kFpTooShort:
        return "too short";
    case winbio::kFpMergeFailure:
        return "the swipes could not be merged";
    default:
        return "not read";
    }
}

// The unit's text fields are fixed-size arrays that need not end in a NUL, so the length is
// bounded by capacity. The first conversion only measures the UTF-8 size and the second fills the
// string; if measuring yields 0 or less, an empty string is returned.
std::string utf8(const char16_t *text, size_t capacity) {
    size_t length = 0;
    while (length < capacity && text[length] != u'\0') {
        ++length;
    }
    if (length == 0) {
        return {};
    }
    // wchar_t is 16 bits on Windows, so the char16_t text can be passed to WideCharToMultiByte as
    // it stands.
    const auto *wide = reinterpret_cast<const wchar_t *>(text);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), converted.data(), bytes, nullptr, nullptr);
    }
    return converted;
}

} // namespace

struct WinBioReader::State {
    Api api;
    winbio::SessionHandle session = 0;
    // Set only after openSession succeeded, so the destructor does not close a session that was
    // never opened.
    bool sessionOpen = false;
    winbio::UnitId unit = 0;
    std::string name;

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    // api is declared before the session fields and is destroyed after this body runs, so
    // closeSession still points into the loaded winbio.dll here.
    ~State() {
        if (sessionOpen) {
            api.closeSession(session);
        }
    }
};

ReaderSearch WinBioReader::open() {
    ReaderSearch search;
    auto state = std::make_unique<State>();
    // load writes the reason into refusal; attached is not set on this path.
    if (!state->api.load(search.refusal)) {
        return search;
    }
    winbio::UnitSchema *units = nullptr;
    size_t count = 0;
    // The service allocates the unit list; it must be released with api.free.
    const winbio::HResult listed = state->api.enumBiometricUnits(winbio::kTypeFingerprint, &units, &count);
    if (listed != winbio::kOk) {
        // A reader may be attached behind a service that does not answer:
        // the automatic choice must not fall back to pictures then.
        search.attached = true;
        search.refusal = "fingerprint units could not be listed: " + failureText(listed);
        return search;
    }
    // An empty list that still came with a buffer is freed. attached is not set, unlike the failed
    // listing above.
    if (units == nullptr || count == 0) {
        if (units != nullptr) {
            state->api.free(units);
        }
        search.refusal = "no reader attached (no fingerprint unit in the Windows Biometric Framework)";
        return search;
    }
    search.attached = true;
    // Only the first unit is used, whatever the count.
    state->unit = units[0].unitId;
    state->name = utf8(units[0].description, std::size(units[0].description));
    if (state->name.empty()) {
        state->name = utf8(units[0].model, std::size(units[0].model));
    }
    // The list is freed before the session is opened; the name has already been copied out of it.
    state->api.free(units);
    const winbio::HResult opened =
        state->api.openSession(winbio::kTypeFingerprint, winbio::kPoolSystem, winbio::kFlagRaw, nullptr, 0,
                               winbio::kDatabaseDefault, &state->session);
    // attached stays true. The State is destroyed on return with sessionOpen false, so no close is
    // attempted.
    if (opened != winbio::kOk) {
        search.refusal = "reader \"" + state->name + "\" could not be opened: " + failureText(opened);
        return search;
    }
    state->sessionOpen = true;
    search.reader = std::make_unique<WinBioReader>(std::move(state));
    return search;
}

WinBioReader::WinBioReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

WinBioReader::~WinBioReader() = default;

std::string WinBioReader::description() const {
    // "?" stands in when neither the description nor the model held any text.
    return "reader \"" + (state_->name.empty() ? std::string("?") : state_->name) +
           "\" (Windows Biometric Framework, unit " + std::to_string(state_->unit) + ")";
}

nbio_status_t WinBioReader::capture(int32_t timeoutMs, GreyImage &image, const EventSink &events) {
    const Api &api = state_->api;
    CaptureRun run(canceller_, timeoutMs);
    events(NBIO_EVENT_CAPTURE_STARTED, "");
    run.settleCancels();
    while (!run.ended()) {
        // The blocking call runs on a thread of its own; this thread waits
        // for it, the time-out and cancels, and ends it with WinBioCancel.
        winbio::HResult result = winbio::kOk;
        winbio::UnitId unit = 0;
        // Allocated by the service when the call delivers a sample; it is freed through held
        // below.
        winbio::Bir *sample = nullptr;
        size_t sampleSize = 0;
        winbio::RejectDetail reject = 0;
        // Only done is read while the worker runs; result, sample and the other outputs are read
        // only after join.
        std::atomic<bool> done{false};
        // The lambda captures these locals by reference, so the worker must be joined before they
        // go out of scope at the end of each round.
        std::thread worker([&] {
            result = api.captureSample(state_->session, winbio::kPurposeIdentify, winbio::kDataFlagRaw, &unit, &sample,
                                       &sampleSize, &reject);
            done = true;
            run.wake();
        });
        // Returns once done is set, which the worker signals with run.wake, or earlier when the
        // run ends through the time-out or a cancel.
        run.waitUntil([&done] { return done.load(); });
        // A cancel reaches only a capture under way: asked for again until
        // the call returns, in case the worker had not entered it yet.
        for (int waited = 0; !done; ++waited) {
            // WinBioCancel is sent at once and then every 20 rounds of 10 ms, i.e. every 200 ms,
            // until the call returns. If done is already set, the loop does not run.
            if (waited % 20 == 0) {
                api.cancel(state_->session);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        worker.join();
        // Frees the sample with WinBioFree on every exit from this round, including the break and
        // both returns. A null sample is never passed to the deleter.
        const std::unique_ptr<winbio::Bir, winbio::FreeFn> held(sample, api.free);
        if (run.ended()) {
            break; // a sample that came with the end is not used
        }
        // A rejected capture is reported with its detail and the loop tries again under the same
        // run, so all tries share one time-out.
        if (result == winbio::kBadCapture) {
            events(NBIO_EVENT_RETRY, rejectText(reject));
            continue;
        }
        if (result != winbio::kOk) {
            events(NBIO_EVENT_CAPTURE_FAILED, description() + " failed: " + failureText(result));
            return NBIO_ERROR_FUNCTION_FAIL;
        }
        // A successful call without a sample is refused like an unreadable one.
        const WinBioImage read =
            sample == nullptr ? WinBioImage{{}, 0.0, "no sample"}
                              : readWinBioSample(std::span(reinterpret_cast<const uint8_t *>(sample), sampleSize));
        if (!read.read()) {
            events(NBIO_EVENT_CAPTURE_FAILED, description() + " delivered an unreadable sample: " + read.refusal);
            return NBIO_ERROR_FUNCTION_FAIL;
        }
        image = toScannerFrame(read.image, read.pixelsPerMm);
        return NBIO_OK;
    }
    // The loop ends only when the run has ended, so only these two results remain: any end other
    // than TimedOut counts as a user cancel.
    return run.end() == CaptureRun::End::TimedOut ? nbio_status_t{NBIO_ERROR_CAPTURE_TIMEOUT}
                                                  : nbio_status_t{NBIO_ERROR_USER_CANCEL};
}

} // namespace scanner_sdk
