// The `kestrom` commands that use the bridge, as a module the program loads
// for them: `kestrom --help` and usage errors start without the bridge, the
// scanner SDK and the image libraries.
#pragma once

#include <cstdint>

extern "C" {

struct FccKestromCommands {
    uint32_t version;  // kFccKestromCommandsVersion
    // Runs check or scan with the arguments after the command's name;
    // prints results and errors itself and returns the exit status.
    int32_t (*run)(const char* command, int32_t argc, char* const* argv);
};

}  // extern "C"

namespace fcc::kestromtool {
inline constexpr uint32_t kFccKestromCommandsVersion = 1;
#if defined(_WIN32)
inline constexpr const char* kCommandsModule = "fcc_kestrom_commands.dll";
#else
inline constexpr const char* kCommandsModule = "libfcc_kestrom_commands.so";
#endif
inline constexpr const char* kCommandsEntry = "fcc_kestrom_commands_v1";
}  // namespace fcc::kestromtool
