// brellin convert: a template file of any kind to another kind.
#include <cstdio>

#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "brellin/template_file.h"
#include "cli/command_line.h"
#include "template.h"

namespace fcc::cli {
namespace {

// The image size of an engine template that holds no size of its own: twice
// its centre, one more where a minutia lies on the last column or row.
imageio::RasterSize sizeFromCentre(std::span<const uint8_t> engineTemplate) {
    const int32_t centreX = engineTemplate[brellin::kCentreXOffset] | (engineTemplate[brellin::kCentreXOffset + 1] << 8);
    const int32_t centreY = engineTemplate[brellin::kCentreYOffset] | (engineTemplate[brellin::kCentreYOffset + 1] << 8);
    imageio::RasterSize size{2 * centreX, 2 * centreY};
    const int32_t count = engineTemplate[brellin::kMinutiaCountOffset];
    for (int32_t k = 0; k < count; ++k) {
        const auto m = brellin::decodeMinutia(engineTemplate.data() + brellin::entryOffset(static_cast<int32_t>(engineTemplate.size()), k));
        if (m.x >= centreX) size.width = 2 * centreX + 1;
        if (m.y >= centreY) size.height = 2 * centreY + 1;
    }
    return size;
}

}  // namespace

int runConvert(std::span<char* const> argv) {
    const Arguments args(argv, {"-o", "--format", "--view", "--template-size", "--image-size", "--dpi", "--finger"}, {});
    args.expectPositional(1, "one template file IN");
    const std::string output = args.required("-o");
    if (!args.has("--format")) throw UsageError("--format is required (native, iso or ansi)");
    TemplateOutput format = templateOutputOption(args);
    const auto view = static_cast<int32_t>(args.number("--view", 0, 0, 255));
    int32_t templateSize = 0;
    if (args.has("--template-size")) {
        templateSize = static_cast<int32_t>(args.number("--template-size", 0, 400, 600));
        if (templateSize != 400 && templateSize != 600) throw UsageError("option --template-size: expected 400 or 600");
    }

    const TemplateFile in = loadTemplateFile(args.positional()[0], view, templateSize);
    std::vector<uint8_t> bytes = in.bytes;
    if (format.format != brellin::records::Format::Native) {
        // A record read gives its image at 500 dpi; an engine template only its centre.
        imageio::RasterSize size = in.format == brellin::records::Format::Native
                                       ? sizeFromCentre(in.bytes)
                                       : imageio::RasterSize{in.width, in.height};
        if (const auto given = args.value("--image-size")) size = imageio::parseSize(*given);
        if (!args.has("--finger")) format.fingerPosition = in.fingerPosition;
        Extraction extraction;
        extraction.record = in.bytes;
        extraction.picture.width = size.width;
        extraction.picture.height = size.height;
        bytes = templateFileBytes(extraction, format);
    } else if (args.has("--image-size")) {
        throw UsageError("--image-size belongs to --format iso or ansi");
    }
    imageio::writeFileBytes(output, bytes);
    std::printf("from=%s to=%s minutiae=%d dropped=%d bytes=%zu\n", brellin::records::formatName(in.format),
                brellin::records::formatName(format.format), in.bytes[brellin::kMinutiaCountOffset],
                in.droppedMinutiae, bytes.size());
    return kExitOk;
}

}  // namespace fcc::cli
