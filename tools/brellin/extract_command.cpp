// brellin extract: image files in, template files out; one image to a file,
// or many images and folders into a folder.

#include <cstdio>
#include <filesystem>

#include "brellin/batch_extraction.h"
#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "common/cli/command_line.h"
#include "common/cli/platform.h"
#include "common/cli/working_memory.h"
#include "template.h"
#include "common/cli/utf8_path.h"

namespace fcc::cli {

// One input goes to one output file; several inputs, or folders, go to runBatchExtraction.
int runExtract(std::span<char* const> argv) {
    const Arguments args(argv, {"-o", "--size", "--template-size", "--format", "--dpi", "--finger", "--threads"},
                         {"--card-copy", "--card600"});
    if (args.positional().empty()) throw UsageError("expected IMAGE or images and folders");
    const std::string output = args.required("-o");
    const ExtractPath path = extractPathOption(args);
    const int32_t templateSize = templateSizeOption(args, 400);
    const TemplateOutput format = templateOutputOption(args);
    const auto threads = static_cast<int32_t>(args.number("--threads", 0, 0, 256));

    std::error_code error;
    // Batch mode applies when there is more than one input, when the input is a folder, or when -o
    // names an existing folder. With an error code, is_directory returns false on failure instead
    // of throwing, so an unreadable path falls to the single-file case.
    const bool batch = args.positional().size() > 1 || std::filesystem::is_directory(pathFromUtf8(args.positional()[0]), error) ||
                       std::filesystem::is_directory(pathFromUtf8(output), error);
    if (batch) {
        BatchSettings settings;
        // Whether --size was given is passed to collectImages along with the inputs.
        settings.images = collectImages(args.positional(), args.has("--size"));
        settings.outputDir = pathFromUtf8(output);
        settings.rawSize = args.value("--size");
        settings.path = path;
        settings.templateSize = templateSize;
        settings.output = format;
        settings.threads = threads;
        // As in eval, progress is shown only when standard error is a terminal.
        settings.progress = standardErrorIsTerminal();
        return runBatchExtraction(settings);
    }

    prefaultHeapForImage(args.positional()[0]);
    const auto image = loadImage(args.positional()[0], args.value("--size"));
    const Extraction result = runExtraction(image, path, templateSize);
    // The minutia count is the header byte of the record; an empty record counts as 0.
    const int32_t minutiae = result.record.empty() ? 0 : result.record[brellin::kMinutiaCountOffset];
    std::printf("status=%d length=%d minutiae=%d\n", result.status, result.length, minutiae);
    // A refused image writes no template file at all, only the status line and the reason.
    if (result.status != 0) {
        std::fprintf(stderr, "brellin extract: %s: no template (status %d: %s)\n", args.positional()[0].c_str(),
                     result.status, extractionStatusText(result.status).c_str());
        return kExitRefused;
    }
    imageio::writeFileBytes(pathFromUtf8(output), templateFileBytes(result, format));
    return kExitOk;
}

}  // namespace fcc::cli
