// The agent on Windows: in a console until Ctrl-C, Ctrl-Break or the
// console's closing; or, with --service, as the service the installer
// registers ("kestrom-agent.exe --service"), stopped by the service control
// manager, its log appended to
// %ProgramData%\fingerprint-card-check\kestrom-agent.log.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "run_agent.h"

namespace fcc::agent {
namespace {

constexpr wchar_t kServiceName[] = L"kestrom-agent";
constexpr DWORD kStartWaitHintMs = 10000;
// Requests under way may take up to 5 s to answer (HttpServer's stop wait).
constexpr DWORD kStopWaitHintMs = 7000;
constexpr DWORD kCannotStart = 2;

// An event handle that closes itself.
class Event {
public:
    Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (handle_ == nullptr) throw std::runtime_error("cannot create an event");
    }
    ~Event() { CloseHandle(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::filesystem::path programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw std::runtime_error("cannot find this program's folder");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// ---- In a console ----

// The console handler runs on a thread of its own, at any time until the
// process ends: its events live as long.
struct ConsoleStop {
    Event stop;
    Event done;
};
ConsoleStop& consoleStop() {
    static ConsoleStop events;
    return events;
}

BOOL WINAPI onConsoleControl(DWORD type) {
    ConsoleStop& stop = consoleStop();
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            SetEvent(stop.stop.get());
            // The process ends when this returns for a closing console:
            // wait for the agent to stop first.
            if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) WaitForSingleObject(stop.done.get(), kStopWaitHintMs);
            return TRUE;
        default: return FALSE;
    }
}

int runInConsole(const AgentOptions& options) {
    ConsoleStop& stop = consoleStop();
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
    int status = 0;
    try {
        const RunningAgent running(options, programPath());
        WaitForSingleObject(stop.stop.get(), INFINITE);
        std::fprintf(stderr, "kestrom-agent: stopping\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom serve: %s\n", e.what());
        status = 2;
    }
    SetEvent(stop.done.get());
    return status;
}

// ---- As a service ----

// The service's state, shared by its main thread and the control handler.
class ServiceRun {
public:
    explicit ServiceRun(const AgentOptions& options) : options_(options) {}

    const AgentOptions& options() const { return options_; }
    HANDLE stopEvent() const { return stop_.get(); }

    bool registerHandler() {
        handle_ = RegisterServiceCtrlHandlerExW(kServiceName, &ServiceRun::onControl, this);
        return handle_ != nullptr;
    }

    // Pending states count their check point up; the others carry none.
    void report(DWORD state, DWORD waitHintMs = 0, DWORD exitCode = NO_ERROR) {
        const std::lock_guard lock(mutex_);
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        status.dwControlsAccepted =
            state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
        if (exitCode != NO_ERROR) {
            status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
            status.dwServiceSpecificExitCode = exitCode;
        }
        const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
        status.dwCheckPoint = pending ? ++checkPoint_ : 0;
        status.dwWaitHint = waitHintMs;
        SetServiceStatus(handle_, &status);
    }

private:
    static DWORD WINAPI onControl(DWORD control, DWORD, void*, void* context) {
        auto& run = *static_cast<ServiceRun*>(context);
        switch (control) {
            case SERVICE_CONTROL_STOP:
            case SERVICE_CONTROL_SHUTDOWN:
                run.report(SERVICE_STOP_PENDING, kStopWaitHintMs);
                SetEvent(run.stopEvent());
                return NO_ERROR;
            case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
            default: return ERROR_CALL_NOT_IMPLEMENTED;
        }
    }

    const AgentOptions& options_;
    Event stop_;
    std::mutex mutex_;
    SERVICE_STATUS_HANDLE handle_ = nullptr;
    DWORD checkPoint_ = 0;
};

// The service table's entry point takes no context: the run it belongs to
// is set once before the dispatcher starts.
ServiceRun* serviceRun = nullptr;

// Closes the log file at the end of the service.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// The log, %ProgramData%\fingerprint-card-check\kestrom-agent.log, made if
// missing and opened for appending, unbuffered. (A service has no standard
// error.)
LogFile openServiceLog() {
    wchar_t* programData = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData) != S_OK) {
        CoTaskMemFree(programData);
        throw std::runtime_error("cannot find the ProgramData folder");
    }
    const std::filesystem::path folder = std::filesystem::path(programData) / L"fingerprint-card-check";
    CoTaskMemFree(programData);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    LogFile log(_wfopen((folder / L"kestrom-agent.log").c_str(), L"a"));
    if (!log) throw std::runtime_error("cannot open the log in " + folder.string());
    std::setvbuf(log.get(), nullptr, _IONBF, 0);
    return log;
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    ServiceRun& run = *serviceRun;
    if (!run.registerHandler()) return;
    run.report(SERVICE_START_PENDING, kStartWaitHintMs);
    LogFile log;
    try {
        log = openServiceLog();
    } catch (const std::exception&) {
        run.report(SERVICE_STOPPED, 0, kCannotStart);
        return;
    }
    try {
        const RunningAgent running(run.options(), programPath(), log.get());
        std::fputs("kestrom-agent: running as the service kestrom-agent\n", log.get());
        run.report(SERVICE_RUNNING);
        WaitForSingleObject(run.stopEvent(), INFINITE);
        std::fputs("kestrom-agent: stopping\n", log.get());
    } catch (const std::exception& e) {
        std::fprintf(log.get(), "kestrom-agent: %s\n", e.what());
        run.report(SERVICE_STOPPED, 0, kCannotStart);
        return;
    }
    run.report(SERVICE_STOPPED);
}

int runAsService(const AgentOptions& options) {
    ServiceRun run(options);
    serviceRun = &run;
    wchar_t name[] = L"kestrom-agent";
    const SERVICE_TABLE_ENTRYW table[] = {{name, &serviceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
            std::fputs("kestrom serve: --service is for the service control manager; run without it in a console\n", stderr);
        else
            std::fprintf(stderr, "kestrom serve: the service could not start (error %lu)\n", error);
        return 2;
    }
    return 0;
}

}  // namespace

bool serviceModeAvailable() { return true; }

int runAgent(const AgentOptions& options) { return options.service ? runAsService(options) : runInConsole(options); }

}  // namespace fcc::agent
