// kestrom serve: the agent for browser pages is a program of its own
// (kestrom-agent, installed beside kestrom); serve becomes that program.
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"

namespace fs = std::filesystem;

namespace fcc::kestromtool {

#if defined(_WIN32)
int runServe(std::span<char* const>) {
    std::fputs("kestrom serve: the agent is not part of the Windows build\n", stderr);
    return cli::kExitError;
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
