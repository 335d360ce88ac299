// brellin draw: the minutiae of a template over the image they came from.
#include <cmath>
#include <cstdio>

#include "common/cli/command_line.h"
#include "common/cli/working_memory.h"
#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "brellin/template_file.h"
#include "plot/plotting.h"
#include "template.h"

namespace fcc::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The minutiae a template record holds, as far as the record reaches.
std::vector<brellin::Minutia> minutiaeOf(std::span<const uint8_t> record) {
    std::vector<brellin::Minutia> out;
    const auto size = static_cast<int32_t>(record.size());
    if (record.size() < brellin::kTemplateHeaderSize) return out;
    const int32_t count = std::min<int32_t>(record[brellin::kMinutiaCountOffset], brellin::minutiaLimitFor(size));
    for (int32_t k = 0; k < count; ++k) {
        const std::size_t at = brellin::entryOffset(size, k);
        if (at + brellin::kMinutiaEntrySize > record.size()) break;
        out.push_back(brellin::decodeMinutia(record.data() + at));
    }
    return out;
}

// The marks of the record's minutiae in picture pixels (image enlarged scale times).
void drawMinutiae(const std::string& path, const imageio::GreyImage& image, std::span<const uint8_t> record,
                  int32_t scale) {
    // The centre is a 16-bit little-endian value, low byte first. For example, bytes 0x2C and 0x01
    // give 300. Each minutia's x and y are added to it to get image pixels.
    const double centreX = record[brellin::kCentreXOffset] | (record[brellin::kCentreXOffset + 1] << 8);
    const double centreY = record[brellin::kCentreYOffset] | (record[brellin::kCentreYOffset + 1] << 8);
    std::vector<plot::MinutiaMark> marks;
    for (const auto& m : minutiaeOf(record))
        marks.push_back({(centreX + m.x + 0.5) * scale, (centreY + m.y + 0.5) * scale,
                         m.direction * 2 * kPi / 128,  // y grows downwards, as on screen
                         m.ending});
    plot::writeMinutiaePicture(path, image, marks, scale);
}

}  // namespace

// Draws either a template file's minutiae or a fresh extraction's minutiae over the image,
// enlarged by --scale (1 to 8, default 2).
int runDraw(std::span<char* const> argv) {
    const Arguments args(argv, {"-o", "--size", "--template-size", "--template", "--scale"},
                         {"--card-copy", "--card600"});
    args.expectPositional(1, "one IMAGE");
    const std::string output = args.required("-o");
    const ExtractPath path = extractPathOption(args);
    const int32_t templateSize = templateSizeOption(args, 400);
    const auto scale = static_cast<int32_t>(args.number("--scale", 2, 1, 8));
    prefaultHeapForImage(args.positional()[0]);
    const auto image = loadImage(args.positional()[0], args.value("--size"));

    Extraction result;
    if (const auto templateFile = args.value("--template")) {
        // The template file is loaded first, so an unreadable file is reported before the
        // card-path options are refused.
        result.record = loadTemplateFile(*templateFile).bytes;
        if (path != ExtractPath::Live)
            throw UsageError("--template draws over the image as given; leave out --card-copy/--card600");
        result.picture = image;
    } else {
        result = runExtraction(image, path, templateSize);
        // Status 107, the ridge period gate, still draws whatever the record holds; any other
        // nonzero status produces no picture.
        if (result.status != 0 && result.status != 107) {
            std::fprintf(stderr, "brellin draw: %s: no template (status %d: %s)\n", args.positional()[0].c_str(),
                         result.status, extractionStatusText(result.status).c_str());
            return kExitRefused;
        }
    }
    drawMinutiae(output, result.picture, result.record, scale);
    // The record is decoded a second time just to print how many marks were drawn.
    std::printf("minutiae=%zu\n", minutiaeOf(result.record).size());
    return kExitOk;
}

}  // namespace fcc::cli
