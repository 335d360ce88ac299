// The minutiae of a template over the image they came from: endings as red
// circles, bifurcations as blue squares, each with a short line in its direction.
#include <cairo.h>

#include <cmath>
#include <memory>

#include "plot/plot_pictures.h"

namespace fcc::plot {
namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

void drawMinutiaePicture(const std::string& path, const imageio::GreyImage& image,
                         std::span<const FccMinutiaMark> marks, int32_t scale) {
    const int32_t w = image.width * scale, h = image.height * scale;
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    // cairo hands back an error surface rather than none when it cannot make one (for example, for
    // too large a size), so its status is checked here.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw imageio::ImageError(path + ": cannot make a picture of " + std::to_string(w) + "x" + std::to_string(h));
    // Flush before writing the pixels directly and mark_dirty after, so cairo neither overwrites
    // nor misses them.
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    for (int32_t y = 0; y < h; ++y) {
        // Rows are stride bytes apart, which may be more than 4 * w.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = image.at(x / scale, y / scale);
            // Each picture pixel takes its source pixel by integer division, so with scale 3 a 3 x
            // 3 block shares one grey. The same value in the red, green and blue bytes of the
            // RGB24 word makes it grey.
            row[x] = (v << 16) | (v << 8) | v;
        }
    }
    cairo_surface_mark_dirty(surface.get());

    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    cairo_set_line_width(c, 1.5);
    const double mark = 3.0 * scale, line = 6.0 * scale;
    for (const auto& m : marks) {
        if (m.ending) {
            cairo_set_source_rgb(c, 0.9, 0.1, 0.1);
            // A new sub-path keeps the arc from being joined by a line to any current point.
            cairo_new_sub_path(c);
            cairo_arc(c, m.x, m.y, mark, 0, 2 * M_PI);
        } else {
            cairo_set_source_rgb(c, 0.1, 0.5, 0.95);
            cairo_rectangle(c, m.x - mark, m.y - mark, 2 * mark, 2 * mark);
        }
        // The direction line starts on the mark's outline, mark pixels from the centre, and runs
        // line pixels further: with scale 2, from 6 to 18 pixels out.
        cairo_move_to(c, m.x + mark * std::cos(m.angle), m.y + mark * std::sin(m.angle));
        cairo_line_to(c, m.x + (mark + line) * std::cos(m.angle), m.y + (mark + line) * std::sin(m.angle));
        cairo_stroke(c);
    }
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw imageio::ImageError(path + ": cannot write PNG");
}

}  // namespace fcc::plot
