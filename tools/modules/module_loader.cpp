/*
 * Finds the folder of loadable modules next to the running program's own file and loads a module
 * from it, handing back the address of one named symbol. Failures at any step throw
 * std::runtime_error with the reason.
 */
#include "module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace fcc::modules {

std::string moduleFolder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the running program's file: " + ec.message());
    return (program.parent_path() / FCC_MODULES_FROM_BINDIR).lexically_normal().string();
}

std::string libraryFolder() {
    return std::filesystem::path(moduleFolder()).parent_path().string();
}

const void* moduleEntry(const std::string& fileName, const std::string& symbol) {
    // dlopen keeps one handle per file; loading twice just counts up.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const std::string path = moduleFolder() + "/" + fileName;
    // RTLD_NOW resolves the module's symbols at load time, so a missing dependency fails here
    // rather than at a later call. RTLD_LOCAL keeps its symbols from resolving those of modules
    // loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load the program module " + path + ": " + (reason ? reason : "unknown error"));
    }
    const void* entry = dlsym(handle, symbol.c_str());
    if (!entry) throw std::runtime_error(path + " does not provide " + symbol);
    return entry;
}

}  // namespace fcc::modules
