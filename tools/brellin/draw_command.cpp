// brellin draw: the minutiae of a template over the image they came from.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "cli/command_line.h"
#include "brellin/commands.h"
#include "brellin/extraction.h"
#include "brellin/template_file.h"
#include "template.h"

namespace fcc::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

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

void drawMinutiae(const std::string& path, const imageio::GreyImage& image, std::span<const uint8_t> record,
                  int32_t scale) {
    const int32_t w = image.width * scale, h = image.height * scale;
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw imageio::ImageError(path + ": cannot make a picture of " + std::to_string(w) + "x" + std::to_string(h));
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = image.at(x / scale, y / scale);
            row[x] = (v << 16) | (v << 8) | v;
        }
    }
    cairo_surface_mark_dirty(surface.get());

    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    cairo_set_line_width(c, 1.5);
    const double centreX = record[brellin::kCentreXOffset] | (record[brellin::kCentreXOffset + 1] << 8);
    const double centreY = record[brellin::kCentreYOffset] | (record[brellin::kCentreYOffset + 1] << 8);
    const double mark = 3.0 * scale, line = 6.0 * scale;
    for (const auto& m : minutiaeOf(record)) {
        const double x = (centreX + m.x + 0.5) * scale, y = (centreY + m.y + 0.5) * scale;
        const double angle = m.direction * 2 * kPi / 128;  // y grows downwards, as on screen
        if (m.ending) {
            cairo_set_source_rgb(c, 0.9, 0.1, 0.1);
            cairo_new_sub_path(c);
            cairo_arc(c, x, y, mark, 0, 2 * kPi);
        } else {
            cairo_set_source_rgb(c, 0.1, 0.5, 0.95);
            cairo_rectangle(c, x - mark, y - mark, 2 * mark, 2 * mark);
        }
        cairo_move_to(c, x + mark * std::cos(angle), y + mark * std::sin(angle));
        cairo_line_to(c, x + (mark + line) * std::cos(angle), y + (mark + line) * std::sin(angle));
        cairo_stroke(c);
    }
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw imageio::ImageError(path + ": cannot write PNG");
}

}  // namespace

int runDraw(std::span<char* const> argv) {
    const Arguments args(argv, {"-o", "--size", "--template-size", "--template", "--scale"},
                         {"--card-copy", "--card600"});
    args.expectPositional(1, "one IMAGE");
    const std::string output = args.required("-o");
    const ExtractPath path = extractPathOption(args);
    const int32_t templateSize = templateSizeOption(args, 400);
    const auto scale = static_cast<int32_t>(args.number("--scale", 2, 1, 8));
    const auto image = loadImage(args.positional()[0], args.value("--size"));

    Extraction result;
    if (const auto templateFile = args.value("--template")) {
        result.record = loadTemplateFile(*templateFile).bytes;
        if (path != ExtractPath::Live)
            throw UsageError("--template draws over the image as given; leave out --card-copy/--card600");
        result.picture = image;
    } else {
        result = runExtraction(image, path, templateSize);
        if (result.status != 0 && result.status != 107) {
            std::fprintf(stderr, "brellin draw: %s: no template (status %d: %s)\n", args.positional()[0].c_str(),
                         result.status, extractionStatusText(result.status).c_str());
            return kExitRefused;
        }
    }
    drawMinutiae(output, result.picture, result.record, scale);
    std::printf("minutiae=%zu\n", minutiaeOf(result.record).size());
    return kExitOk;
}

}  // namespace fcc::cli
