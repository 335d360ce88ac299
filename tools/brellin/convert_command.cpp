// brellin convert: a template file of any kind to another kind.
#include <cstdio>

#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "brellin/template_file.h"
#include "common/cli/command_line.h"
#include "template.h"
#include "common/cli/utf8_path.h"

namespace fcc::cli {

// Only --format is checked by hand here, because templateOutputOption on its own would quietly
// fall back to native. The rest of the run loads one template file, re-encodes it when a record
// format is asked for, writes the bytes to -o and prints one summary line.
int runConvert(std::span<char* const> argv) {
    const Arguments args(argv, {"-o", "--format", "--view", "--template-size", "--image-size", "--dpi", "--finger"}, {});
    args.expectPositional(1, "one template file IN");
    const std::string output = args.required("-o");
    if (!args.has("--format")) throw UsageError("--format is required (native, iso or ansi)");
    TemplateOutput format = templateOutputOption(args);
    const auto view = static_cast<int32_t>(args.number("--view", 0, 0, 255));
    int32_t templateSize = 0;
    if (args.has("--template-size")) {
        // The range check alone lets any value from 400 to 600 through. For example, 500 passes
        // args.number but is refused on the next line, so only the two engine sizes remain.
        templateSize = static_cast<int32_t>(args.number("--template-size", 0, 400, 600));
        if (templateSize != 400 && templateSize != 600) throw UsageError("option --template-size: expected 400 or 600");
    }

    const TemplateFile in = loadTemplateFile(args.positional()[0], view, templateSize);
    std::vector<uint8_t> bytes = in.bytes;
    // For native output the bytes loadTemplateFile produced are written unchanged, and
    // --image-size has no use there.
    if (format.format != brellin::records::Format::Native) {
        std::optional<imageio::RasterSize> size;
        if (const auto given = args.value("--image-size")) size = imageio::parseSize(*given);
        // Without --finger the record keeps the input's own finger position instead of
        // templateOutputOption's default of 0.
        if (!args.has("--finger")) format.fingerPosition = in.fingerPosition;
        bytes = convertedTemplateBytes(in, format, size);
    } else if (args.has("--image-size")) {
        throw UsageError("--image-size belongs to --format iso or ansi");
    }
    imageio::writeFileBytes(pathFromUtf8(output), bytes);
    // The minutia count is read from the input template's header byte, so it counts what the input
    // held, before any minutiae were dropped.
    std::printf("from=%s to=%s minutiae=%d dropped=%d bytes=%zu\n", brellin::records::formatName(in.format),
                brellin::records::formatName(format.format), in.bytes[brellin::kMinutiaCountOffset],
                in.droppedMinutiae, bytes.size());
    return kExitOk;
}

}  // namespace fcc::cli
