// kestrom serve: the agent for browser pages is a program of its own
// (kestrom-agent, installed beside kestrom); serve becomes that program (on
// Windows: starts it and waits for it, with its exit status).
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/cli/utf8_path.h"
#include "commands.h"

namespace fs = std::filesystem;

namespace fcc::kestromtool {

#if defined(_WIN32)
namespace {

std::wstring wide(const std::string& utf8) {
    std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

// One argument as the C run time splits a command line: quoted, with the
// backslashes before a quote doubled.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    line += L" \"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The agent takes Ctrl-C and Ctrl-Break from the console itself; this
// program waits for it to stop.
BOOL WINAPI ignoreConsoleControl(DWORD) { return TRUE; }

}  // namespace

int runServe(std::span<char* const> args) {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0 || length >= self.size()) {
        std::fputs("kestrom serve: cannot find this program's folder\n", stderr);
        return cli::kExitError;
    }
    self.resize(length);
    const std::wstring agent = (fs::path(self).parent_path() / L"kestrom-agent.exe").wstring();
    std::wstring line;
    appendQuoted(line, agent);
    line.erase(0, 1);
    for (char* const arg : args) appendQuoted(line, wide(arg));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION process{};
    SetConsoleCtrlHandler(&ignoreConsoleControl, TRUE);
    if (!CreateProcessW(agent.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "kestrom serve: cannot start %s (error %lu)\n", cli::pathToUtf8(fs::path(agent)).c_str(),
                     GetLastError());
        return cli::kExitError;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = static_cast<DWORD>(cli::kExitError);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
#else
int runServe(std::span<char* const> args) {
    // Found from this program's own place, never through PATH or the
    // environment: in the build tree and when installed, both programs lie
    // in the same folder.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "kestrom serve: cannot find this program's folder: %s\n", ec.message().c_str());
        return cli::kExitError;
    }
    const std::string agent = (self.parent_path() / "kestrom-agent").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(agent.c_str()));
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    ::execv(agent.c_str(), argv.data());
    std::fprintf(stderr, "kestrom serve: cannot start %s: %s\n", agent.c_str(), std::strerror(errno));
    return cli::kExitError;
}
#endif

}  // namespace fcc::kestromtool
