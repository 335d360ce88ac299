// brellin extract: an image file in, a template file out.
#include <cstdio>

#include "cli/command_line.h"
#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "template.h"

namespace fcc::cli {

int runExtract(std::span<char* const> argv) {
    const Arguments args(argv, {"-o", "--size", "--template-size"}, {"--card-copy", "--card600"});
    args.expectPositional(1, "one IMAGE");
    const std::string output = args.required("-o");
    const ExtractPath path = extractPathOption(args);
    const int32_t templateSize = templateSizeOption(args, 400);
    const auto image = loadImage(args.positional()[0], args.value("--size"));
    const Extraction result = runExtraction(image, path, templateSize);
    const int32_t minutiae = result.record.empty() ? 0 : result.record[brellin::kMinutiaCountOffset];
    std::printf("status=%d length=%d minutiae=%d\n", result.status, result.length, minutiae);
    if (result.status != 0) {
        std::fprintf(stderr, "brellin extract: %s: no template (status %d: %s)\n", args.positional()[0].c_str(),
                     result.status, extractionStatusText(result.status).c_str());
        return kExitRefused;
    }
    imageio::writeFileBytes(output, result.record);
    return kExitOk;
}

}  // namespace fcc::cli
