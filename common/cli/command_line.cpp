/*
 * Parses a command line into flags, options with a value and positional arguments, and reads typed
 * values from them. Arguments sorts each word once in its constructor; value, required and number
 * then only look options up. loadImage and templateSizeOption build on these for the image and
 * template-size options that several tools share.
 */
#include "common/cli/command_line.h"

#include <charconv>
#include "common/cli/utf8_path.h"

namespace fcc::cli {

Arguments::Arguments(std::span<char* const> args, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
    // args holds just the words to parse; whatever slice the caller passes is taken as it is.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        // A lone "-" is positional. Any longer word starting with '-', a negative number included,
        // must be a known option.
        if (arg.size() > 1 && arg[0] == '-') {
            // Flags are looked up first, so a name in both sets acts as a flag.
            if (flags.count(arg)) {
                flags_.insert(arg);
            } else if (valued.count(arg)) {
                if (i + 1 >= args.size()) throw UsageError("option " + arg + " needs a value");
                // The next word is taken as the value even when it starts with '-'. If an option
                // is given twice, the last value wins.
                values_[arg] = args[++i];
            } else {
                throw UsageError("unknown option " + arg);
            }
        } else {
            positional_.push_back(arg);
        }
    }
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string Arguments::required(const std::string& name) const {
    const auto v = value(name);
    if (!v) throw UsageError("option " + name + " is required");
    return *v;
}

void Arguments::expectPositional(std::size_t count, const char* what) const {
    if (positional_.size() != count)
        throw UsageError(std::string("expected ") + what + " (got " + std::to_string(positional_.size()) +
                         " arguments)");
}

// from_chars rejects leading spaces and '+'. The end-pointer check rejects trailing text, so
// "12abc" fails like a value out of range.
int64_t Arguments::number(const std::string& name, int64_t fallback, int64_t low, int64_t high) const {
    const auto v = value(name);
    if (!v) return fallback;
    int64_t n = 0;
    const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec != std::errc() || ptr != v->data() + v->size() || n < low || n > high)
        throw UsageError("option " + name + ": expected a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", got '" + *v + "'");
    return n;
}

imageio::GreyImage loadImage(const std::string& path, const std::optional<std::string>& rawSize,
                             const imageio::ReadLimits& limits) {
    std::optional<imageio::RasterSize> size;
    if (rawSize) size = imageio::parseSize(*rawSize);
    return imageio::readGreyImage(pathFromUtf8(path), size, limits);
}

int32_t templateSizeOption(const Arguments& args, int32_t fallback) {
    // The range 0 to 1000 is checked first, then the three sizes. Even the fallback must be 256,
    // 400 or 600, or the call throws when the option is absent.
    const int64_t size = args.number("--template-size", fallback, 0, 1000);
    if (size != 256 && size != 400 && size != 600)
        throw UsageError("option --template-size: expected 256, 400 or 600");
    return static_cast<int32_t>(size);
}

}  // namespace fcc::cli
