// brellin dump: every working raster and figure of one extraction, as files
// named by the driver's step, for looking at and for bit-exact comparison.
#include <cstdio>
#include <filesystem>

#include "common/cli/command_line.h"
#include "common/cli/working_memory.h"
#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "common/cli/utf8_path.h"

namespace fs = std::filesystem;

namespace fcc::cli {
namespace {

// Writes what the driver shows; keeps the first write error and then stops.
class StageWriter : public brellin::ExtractionObserver {
public:
    // Every file goes straight into dir, named after the driver's step, with an extension chosen
    // by the kind of data.
    explicit StageWriter(fs::path dir) : dir_(std::move(dir)) {}

    void onRaster(std::string_view name, int32_t width, int32_t height, std::span<const uint8_t> pixels) override {
        write(std::string(name) + ".pgm", [&](const fs::path& p) { imageio::writePgm(p, width, height, pixels); });
    }
    void onValue(std::string_view name, std::string_view text) override {
        std::string line(text);
        // Each value file ends with exactly one added newline when the text has none, so text that
        // already ends in a newline is not doubled.
        if (line.empty() || line.back() != '\n') line += '\n';
        write(std::string(name) + ".txt", [&](const fs::path& p) {
            imageio::writeFileBytes(p, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        });
    }
    void onBytes(std::string_view name, std::span<const uint8_t> bytes) override {
        write(std::string(name) + ".bin", [&](const fs::path& p) { imageio::writeFileBytes(p, bytes); });
    }

    const std::string& error() const { return error_; }
    int32_t written() const { return written_; }

private:
    template <typename Write>
    void write(const std::string& file, Write&& doWrite) {
        // Once a write has failed, every later write is skipped. This way error() reports the
        // first failure, and written() counts only the files that really were written.
        if (!error_.empty()) return;
        try {
            doWrite(dir_ / file);
            ++written_;
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    fs::path dir_;
    std::string error_;
    int32_t written_ = 0;
};

}  // namespace

int runDump(std::span<char* const> argv) {
    const Arguments args(argv, {"--out", "--size", "--template-size"}, {"--card-copy", "--card600"});
    args.expectPositional(1, "one IMAGE");
    const fs::path dir = pathFromUtf8(args.required("--out"));
    const ExtractPath path = extractPathOption(args);
    const int32_t templateSize = templateSizeOption(args, 400);
    prefaultHeapForImage(args.positional()[0]);
    const auto image = loadImage(args.positional()[0], args.value("--size"));
    // The error code from create_directories is ignored. The is_directory check that follows
    // decides the outcome, so a folder that already exists is accepted.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) throw imageio::ImageError(pathToUtf8(dir) + ": cannot create folder");

    StageWriter writer(dir);
    const Extraction result = runExtraction(image, path, templateSize, &writer);
    // A write failure is checked before the extraction status. An unwritable folder therefore ends
    // as an error through main's handler, even when the engine also refused the image.
    if (!writer.error().empty()) throw imageio::ImageError(writer.error());
    std::printf("status=%d length=%d files=%d\n", result.status, result.length, writer.written());
    if (result.status != 0) {
        std::fprintf(stderr, "brellin dump: %s: status %d: %s\n", args.positional()[0].c_str(), result.status,
                     extractionStatusText(result.status).c_str());
        return kExitRefused;
    }
    return kExitOk;
}

}  // namespace fcc::cli
