// The SDK's C interface and its process-wide table of sessions.
#include "scanner_sdk.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "session.h"

namespace {

using scanner_sdk::Session;

// Sessions by handle. The table is locked only to find or change entries;
// a session's work runs outside the lock.
struct SessionTable {
    // Guards sessions and next. It is held only for lookups, insertions and removals, so a long
    // capture in one session does not block calls on other sessions.
    std::mutex mutex;
    std::map<nbio_handle_t, std::shared_ptr<Session>> sessions;
    // The next handle to try; 0 is skipped, so no session ever gets handle 0.
    nbio_handle_t next = 1;
};

// The event callback of the process. Read under the lock, called outside it.
struct EventCallback {
    std::mutex mutex;
    nbio_event_callback_t callback = nullptr;
    void *userData = nullptr;
};

// A function-local static is built on first use, which C++ makes thread-safe, and this avoids
// depending on the order in which statics in different files are initialised.
EventCallback &eventCallback() {
    static EventCallback callback;
    return callback;
}

// Copies the callback and its user data under the lock and calls the callback after releasing it.
// A callback that itself calls NBioAPI_SetEventCallback therefore cannot deadlock on the
// non-recursive mutex, and a slow callback does not hold up other threads.
void report(nbio_handle_t handle, uint32_t event, const std::string &text) {
    EventCallback &target = eventCallback();
    nbio_event_callback_t callback = nullptr;
    void *userData = nullptr;
    {
        std::lock_guard lock(target.mutex);
        callback = target.callback;
        userData = target.userData;
    }
    if (callback != nullptr) {
        callback(handle, event, text.c_str(), userData);
    }
}

SessionTable &sessionTable() {
    static SessionTable table;
    return table;
}

// Returns a shared_ptr, so a session that NBioAPI_Terminate removes in the meantime stays alive
// until the caller's call on it returns.
std::shared_ptr<Session> findSession(nbio_handle_t handle) {
    SessionTable &table = sessionTable();
    std::lock_guard lock(table.mutex);
    const auto found = table.sessions.find(handle);
    return found == table.sessions.end() ? nullptr : found->second;
}

} // namespace

extern "C" {

SCANNER_SDK_API nbio_status_t NBioAPI_Init(nbio_handle_t *handle) {
    if (handle == nullptr) {
        return NBIO_ERROR_INVALID_POINTER;
    }
    SessionTable &table = sessionTable();
    std::lock_guard lock(table.mutex);
    // Skips 0 and any handle still in use, which matters if next ever wraps round to values
    // already handed out.
    while (table.next == 0 || table.sessions.count(table.next) != 0) {
        ++table.next;
    }
    const nbio_handle_t created = table.next++;
    // The session's events carry its own handle, captured by value, to the process-wide callback.
    table.sessions.emplace(created, std::make_shared<Session>([created](uint32_t event, const std::string &text) {
                               report(created, event, text);
                           }));
    *handle = created;
    return NBIO_OK;
}

SCANNER_SDK_API nbio_status_t NBioAPI_Terminate(nbio_handle_t handle) {
    std::shared_ptr<Session> session;
    {
        SessionTable &table = sessionTable();
        std::lock_guard lock(table.mutex);
        const auto found = table.sessions.find(handle);
        if (found == table.sessions.end()) {
            return NBIO_ERROR_INVALID_HANDLE;
        }
        // The session is moved out and erased under the lock, and it is released when session goes
        // out of scope after the lock is gone, so its destructor never runs while the table is
        // locked.
        session = std::move(found->second);
        table.sessions.erase(found);
    }
    return NBIO_OK; // the session, its device and records end here
}

SCANNER_SDK_API nbio_status_t NBioAPI_GetVersion(nbio_handle_t handle, nbio_version_t *version) {
    // A bad handle is reported before a null version pointer is.
    if (findSession(handle) == nullptr) {
        return NBIO_ERROR_INVALID_HANDLE;
    }
    if (version == nullptr) {
        return NBIO_ERROR_INVALID_POINTER;
    }
    version->major = NBIO_VERSION_MAJOR;
    version->minor = NBIO_VERSION_MINOR;
    return NBIO_OK;
}

SCANNER_SDK_API nbio_status_t NBioAPI_OpenDevice(nbio_handle_t handle, nbio_device_id_t deviceId) {
    const auto session = findSession(handle);
    return session == nullptr ? nbio_status_t{NBIO_ERROR_INVALID_HANDLE} : session->openDevice(deviceId);
}

SCANNER_SDK_API nbio_status_t NBioAPI_CloseDevice(nbio_handle_t handle, nbio_device_id_t deviceId) {
    const auto session = findSession(handle);
    return session == nullptr ? nbio_status_t{NBIO_ERROR_INVALID_HANDLE} : session->closeDevice(deviceId);
}

SCANNER_SDK_API nbio_device_id_t NBioAPI_GetOpenedDeviceID(nbio_handle_t handle) {
    const auto session = findSession(handle);
    return session == nullptr ? nbio_device_id_t{NBIO_DEVICE_NONE} : session->openedDeviceId();
}

// The purpose argument is accepted but not passed on.
SCANNER_SDK_API nbio_status_t NBioAPI_Capture(nbio_handle_t handle, uint8_t /*purpose*/,
                                              nbio_record_handle_t *processed, int32_t timeoutMs,
                                              nbio_record_handle_t *audit,
                                              const nbio_window_option_t *option) {
    const auto session = findSession(handle);
    return session == nullptr ? nbio_status_t{NBIO_ERROR_INVALID_HANDLE}
                              : session->capture(processed, timeoutMs, audit, option);
}

SCANNER_SDK_API nbio_status_t NBioAPI_NBioBSPToImage(nbio_handle_t handle, const nbio_export_input_t *input,
                                                     nbio_export_image_t *result) {
    const auto session = findSession(handle);
    return session == nullptr ? nbio_status_t{NBIO_ERROR_INVALID_HANDLE} : session->exportImage(input, result);
}

SCANNER_SDK_API nbio_status_t NBioAPI_FreeFIRHandle(nbio_handle_t handle, nbio_record_handle_t record) {
    const auto session = findSession(handle);
    return session == nullptr ? nbio_status_t{NBIO_ERROR_INVALID_HANDLE} : session->freeRecord(record);
}

// Returns NBIO_OK for any known handle, whether or not a capture was running.
SCANNER_SDK_API nbio_status_t NBioAPI_CancelCapture(nbio_handle_t handle) {
    const auto session = findSession(handle);
    if (session == nullptr) {
        return NBIO_ERROR_INVALID_HANDLE;
    }
    session->cancelCapture();
    return NBIO_OK;
}

// Takes no handle: one callback serves every session of the process, and passing null stops the
// reports.
SCANNER_SDK_API void NBioAPI_SetEventCallback(nbio_event_callback_t callback, void *userData) {
    EventCallback &target = eventCallback();
    std::lock_guard lock(target.mutex);
    target.callback = callback;
    target.userData = userData;
}

} // extern "C"
