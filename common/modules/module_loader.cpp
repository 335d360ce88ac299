/*
 * Locates the running program's file and, from it, the module folder. It then loads a named module
 * from that folder and looks up one exported symbol in it. When either step fails it throws
 * std::runtime_error carrying the system's reason. moduleEntry serialises every load through one
 * lock and never closes a handle, so a returned entry stays usable for the rest of the process.
 */
#include "module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace fcc::modules {

#if defined(_WIN32)
namespace {

// The text of a Windows error code, in English where the system has it.
std::string systemMessage(DWORD code) {
    char text[512] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0, text, sizeof text, nullptr);
    // FormatMessageA returns 0 when it has no text for the code, which leaves the message empty
    // and selects the numeric fallback below.
    std::string message(text, length);
    // Trailing line breaks and spaces are trimmed so the text can sit inside a longer error
    // sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace
#endif

std::filesystem::path programFile() {
#if defined(_WIN32)
    // A result that fills the whole buffer may have been cut short, so it is treated as an error
    // rather than returned as a wrong name.
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size())
        throw std::runtime_error("cannot find the running program's file: " + systemMessage(GetLastError()));
    name.resize(length);
    return std::filesystem::path(name);
#else
    std::error_code ec;
    // On Linux, /proc/self/exe is a link to the running program's file, and read_symlink gives its
    // target.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the running program's file: " + ec.message());
    return program;
#endif
}

std::string moduleFolder() {
    // lexically_normal folds any . and .. parts of the joined path without consulting the file
    // system.
    return (programFile().parent_path() / FCC_MODULES_FROM_BINDIR).lexically_normal().string();
}

std::string libraryFolder() {
    return std::filesystem::path(moduleFolder()).parent_path().string();
}

const void* moduleEntry(const std::string& fileName, const std::string& symbol) {
    // The loader keeps one handle per file; loading twice just counts up.
    static std::mutex lock;
    // One lock covers all modules and symbols, so loads and lookups from several threads run one
    // at a time.
    const std::lock_guard<std::mutex> guard(lock);
#if defined(_WIN32)
    // The full path, so that no search takes place; the module's own
    // dependencies (the project's DLLs) are looked for beside it first.
    const std::filesystem::path file = programFile().parent_path() / FCC_MODULES_FROM_BINDIR / fileName;
    const std::string path = file.lexically_normal().string();
    HMODULE handle = LoadLibraryExW(file.lexically_normal().c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (handle == nullptr)
        throw std::runtime_error("cannot load the program module " + path + ": " + systemMessage(GetLastError()));
    const void* entry = reinterpret_cast<const void*>(GetProcAddress(handle, symbol.c_str()));
#else
    const std::string path = moduleFolder() + "/" + fileName;
    // RTLD_NOW resolves the module's symbols at load time, so a missing dependency fails here with
    // dlerror's text rather than at a later call. RTLD_LOCAL keeps the module's symbols from
    // serving later loads.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load the program module " + path + ": " + (reason ? reason : "unknown error"));
    }
    const void* entry = dlsym(handle, symbol.c_str());
#endif
    // A module that loads but lacks the symbol also throws; its handle stays loaded.
    if (!entry) throw std::runtime_error(path + " does not provide " + symbol);
    return entry;
}

}  // namespace fcc::modules
