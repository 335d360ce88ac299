// fingersynth: writes deterministic synthetic fingerprint images.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image.h"
#include "synth/fingerprint.h"
#include "synth/samples.h"

namespace fs = std::filesystem;
using namespace fcc;

namespace {

// Printed whole to stdout for --help, and appended after the message of each usage error on
// stderr.
constexpr const char* kUsage =
    "usage: fingersynth samples DIR\n"
    "         the shipped samples: card scan (24-bit BMP, layout 3), live scans, scanner/*.pgm\n"
    "       fingersynth set DIR [--fingers N] [--impressions M] [--size WxH] [--seed S]\n"
    "         an evaluation set of FINGER_IMPRESSION.pgm files (fingers numbered from 101)\n"
    "       fingersynth finger SEED IMPRESSION -o FILE [--size WxH]\n"
    "         one impression of one finger (PGM or PNG by the file's extension)\n";

// Returns 2, the same status as the exception handler in main, so bad arguments and failed work
// give one failure code.
int usageError(const std::string& message) {
    std::fprintf(stderr, "fingersynth: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Succeeds only when from_chars reads the whole text. "12" gives 12, but "12x", "", "+3" and
// values beyond int64_t fail.
bool parseNumber(std::string_view text, int64_t& value) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Only the exact lowercase ".png" gives PNG. Any other name, including "x.PNG" or one with no
// extension, is written as PGM.
void writeGrey(const fs::path& path, const imageio::GreyImage& image) {
    if (path.extension() == ".png") imageio::writePng(path, image);
    else imageio::writePgm(path, image);
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped, so args[0] is the command.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usageError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        // samples is handled before option parsing and needs exactly two arguments, so "samples
        // DIR --seed 3" falls through and ends as "bad command line".
        if (args[0] == "samples" && args.size() == 2) {
            synth::writeSamples(fs::path(args[1]));
            return 0;
        }
        // Defaults are 4 fingers, 4 impressions, seed 1 and 248x292 output. finger and impression
        // are set only by the finger command's positionals.
        int64_t fingers = 4, impressions = 4, seed = 1, finger = 0, impression = 0;
        imageio::RasterSize size{248, 292};
        std::string output;
        std::vector<std::string_view> positional;
        // Starts at 1 so the command itself is never taken as a positional. Options may stand
        // before, between or after positionals, and a repeated option keeps its last value.
        for (std::size_t i = 1; i < args.size(); ++i) {
            // Consumes the following argument by advancing i. If the option is last, it throws,
            // and the handler below turns that into exit 2.
            const auto value = [&]() -> std::string_view {
                if (i + 1 >= args.size()) throw imageio::ImageError(std::string(args[i]) + " needs a value");
                return args[++i];
            };
            // Takes the option name before value() advances i, so the error names the option
            // rather than the bad value.
            const auto number = [&](int64_t& out, int64_t low, int64_t high) {
                const std::string_view option = args[i];
                const auto text = value();
                if (!parseNumber(text, out) || out < low || out > high)
                    throw imageio::ImageError(std::string(option) + ": expected a number from " +
                                              std::to_string(low) + " to " + std::to_string(high));
            };
            // Every option is accepted for every command, so "--fingers 9" given to finger is
            // checked and then ignored.
            if (args[i] == "--fingers") number(fingers, 1, 1000);
            else if (args[i] == "--impressions") number(impressions, 1, 100);
            else if (args[i] == "--seed") number(seed, 0, 1'000'000'000);
            else if (args[i] == "--size") size = imageio::parseSize(value());
            else if (args[i] == "-o") output = value();
            else if (args[i].starts_with("-")) return usageError("unknown option " + std::string(args[i]));
            else positional.push_back(args[i]);
        }
        if (args[0] == "set" && positional.size() == 1) {
            // The ranges checked above keep fingers and impressions within int32_t and seed
            // non-negative before these casts.
            synth::writeEvaluationSet(fs::path(positional[0]), static_cast<int32_t>(fingers),
                                      static_cast<int32_t>(impressions), size, static_cast<uint64_t>(seed));
            return 0;
        }
        // Without -o, a finger command falls through to "bad command line".
        if (args[0] == "finger" && positional.size() == 2 && !output.empty()) {
            // SEED only has to be non-negative, while IMPRESSION must lie in 0..1000. Both
            // failures give the same message.
            if (!parseNumber(positional[0], finger) || finger < 0 || !parseNumber(positional[1], impression) ||
                impression < 0 || impression > 1000)
                return usageError("SEED and IMPRESSION must be numbers");
            // The master ridge field is rendered once, and impressionOf derives the placement
            // parameters for the given index from its model.
            const auto master = synth::renderMaster(synth::makeFinger(static_cast<uint64_t>(finger)));
            writeGrey(output, synth::renderImpression(
                                  master, synth::impressionOf(master.model, static_cast<int32_t>(impression)),
                                  size.width, size.height));
            return 0;
        }
        return usageError("bad command line");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fingersynth: %s\n", e.what());
        return 2;
    }
}
