// Command-line parsing and the shared pieces of the `brellin` subcommands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fcc::cli {

// Exit statuses of the tools.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the operation ran and said no (no match, no template)
inline constexpr int kExitError = 2;    // bad command line, unreadable input, failed output

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options with a value ("--out DIR") and flags ("--card600"); everything
// else is positional. Unknown options are a UsageError.
class Arguments {
public:
    Arguments(std::span<char* const> args, const std::set<std::string>& valued, const std::set<std::string>& flags);

    bool has(const std::string& name) const { return flags_.count(name) != 0 || values_.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string required(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    // Exactly `count` positional arguments, else a UsageError naming them.
    void expectPositional(std::size_t count, const char* what) const;
    // A whole number from low to high, or fallback when the option is absent.
    int64_t number(const std::string& name, int64_t fallback, int64_t low, int64_t high) const;

private:
    std::set<std::string> flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

// An image file; with rawSize ("WxH") bare grey bytes of that size. limits
// are checked from the file's header, before its pixels are read.
imageio::GreyImage loadImage(const std::string& path, const std::optional<std::string>& rawSize,
                             const imageio::ReadLimits& limits = {});

// Template sizes the engine makes: 256, 400 or 600.
int32_t templateSizeOption(const Arguments& args, int32_t fallback);

}  // namespace fcc::cli
