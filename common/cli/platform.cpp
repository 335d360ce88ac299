/*
 * Gives one call each for the operating system services that POSIX and Windows spell differently:
 * checking whether standard error is a terminal, setting an environment variable and getting UTF-8
 * arguments. On Windows, Utf8Arguments rebuilds argv from the wide command line and switches the
 * console to UTF-8 output until it is destroyed. Elsewhere it only copies the argv pointers.
 */
#include "common/cli/platform.h"

#if defined(_WIN32)
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <io.h>
#include <shellapi.h>
#include <stdlib.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

#include <cstdio>

namespace fcc::cli {

bool standardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    // On both systems an existing value is replaced.
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

#if defined(_WIN32)
namespace {

std::string utf8FromWide(const wchar_t* text) {
    // With a length of -1 the text is null-terminated and the terminator is counted: "ab" gives 3.
    // A result of 0 (failure) or 1 (empty text) returns an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    // Drops the terminator, which std::string keeps for itself.
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

}  // namespace

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The wide list is used only when its count agrees with argc. Otherwise the process was not
    // started with this command line, and the narrow argv is kept.
    if (wide != nullptr && count == argc) {
        for (int i = 0; i < count; ++i) text_.push_back(utf8FromWide(wide[i]));
    } else {
        // Not the command line this process was started with: keep argv.
        for (int i = 0; i < argc; ++i) text_.emplace_back(argv[i]);
    }
    // CommandLineToArgvW allocates the array, and LocalFree releases it.
    if (wide != nullptr) LocalFree(wide);
    // Pointers are taken only after text_ has stopped growing, so no reallocation can leave them
    // dangling.
    for (std::string& arg : text_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
    consoleOutputCodePage_ = GetConsoleOutputCP();
    // GetConsoleOutputCP returns 0 when it cannot get a code page; then nothing is switched here
    // or restored in the destructor.
    if (consoleOutputCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
}

Utf8Arguments::~Utf8Arguments() {
    if (consoleOutputCodePage_ != 0) SetConsoleOutputCP(consoleOutputCodePage_);
}
#else
// Copies only the pointers: the strings remain those of the process's own argv, with a null
// pointer added at the end as in argv.
Utf8Arguments::Utf8Arguments(int argc, char** argv) : pointers_(argv, argv + argc) { pointers_.push_back(nullptr); }

Utf8Arguments::~Utf8Arguments() = default;
#endif

}  // namespace fcc::cli
