// Runs a command-line program of the project and keeps its exit status,
// standard output and standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fcc::tooltest {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A scratch folder per test, removed afterwards.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag)
        : path_(std::filesystem::temp_directory_path() / ("fcc_tools_" + tag + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs program with args in folder cwd. (The command is appended piece by
// piece: GCC 12 at -O3 warns falsely, -Wrestrict, about operator+ on
// temporary strings.)
inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& scratch, const std::filesystem::path& cwd = {}) {
    std::string command;
    if (!cwd.empty()) {
        command += "cd ";
        command += quoted(cwd.string());
        command += " && ";
    }
    command += quoted(program);
    for (const auto& a : args) {
        command += ' ';
        command += quoted(a);
    }
    const auto out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    command += " >";
    command += quoted(out.string());
    command += " 2>";
    command += quoted(err.string());
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

}  // namespace fcc::tooltest
