// Parts of the programs that need large libraries (image codecs, plotting)
// live in modules loaded on first use, so that a command loads only what it
// uses. A module is found from the running program's own file
// (/proc/self/exe; on Windows the program's module file name, the modules
// lying beside it), never through the search path or the environment.
#pragma once

#include <filesystem>
#include <string>

namespace fcc::modules {

// The entry table `symbol` of the module file `fileName` in the programs'
// module folder; loaded once per process and kept. Throws std::runtime_error
// naming the module when it is missing or does not provide the entry.
const void* moduleEntry(const std::string& fileName, const std::string& symbol);

// The running program's file.
std::filesystem::path programFile();

// The folder the modules are looked for in.
std::string moduleFolder();

// The folder of the project's shared libraries (the module folder's parent),
// for programs that load one of them on purpose.
std::string libraryFolder();

}  // namespace fcc::modules
