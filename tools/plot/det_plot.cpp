// DET curves as a picture: FMR across, FNMR up, both on log scales from
// 0.01 % to 100 %; rates of 0 are drawn on the lowest line. Several curves
// share the axes, each in its own colour with its EER, named in a legend.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "eval/metrics.h"
#include "imaging/image.h"
#include "plot/plot_pictures.h"

namespace fcc::plot {
namespace {

constexpr double kWidth = 640, kHeight = 560;
constexpr double kLeft = 80, kRight = 30, kTop = 50, kBottom = 70;
constexpr double kLowestDecade = -4;  // 10^-4 = 0.01 %

// Maps a rate to its decade on the axis: log10, floored at -4. A rate of 0 (taken as 1e-12) and
// anything below 0.01 % sit on the lowest line; 1e-3 gives -3.
double axis(double rate) { return std::max(kLowestDecade, std::log10(std::max(rate, 1e-12))); }
// Spreads the decades from -4 to 0 linearly over the plot width: rate 1e-4 lands at x 80, rate 1
// at 80 + 530 = 610, and 1e-2 halfway, at 345.
double plotX(double rate) { return kLeft + (axis(rate) - kLowestDecade) / -kLowestDecade * (kWidth - kLeft - kRight); }
// Same for the height, upwards from the bottom edge because cairo's y grows downwards: 1e-4 at y
// 490, 1 at y 50.
double plotY(double rate) {
    return kHeight - kBottom - (axis(rate) - kLowestDecade) / -kLowestDecade * (kHeight - kTop - kBottom);
}

// Deleters that let unique_ptr destroy the cairo surface and context on every exit, including the
// throw after a failed PNG write.
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

struct Colour {
    double red, green, blue;
};
// Told apart in print and by most colour-blind readers.
constexpr Colour kCurveColours[] = {{0.10, 0.30, 0.80}, {0.90, 0.45, 0.05}, {0.10, 0.60, 0.30},
                                    {0.80, 0.10, 0.45}, {0.45, 0.30, 0.70}, {0.55, 0.35, 0.15}};

}  // namespace

void drawDetPlot(const std::string& path, std::span<const ScoreSet> curves, const std::string& title) {
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kWidth), static_cast<int>(kHeight)));
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_t* c = cr.get();
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, 12);

    // Grid and labels, one line per decade.
    static const char* const kLabels[] = {"0.01%", "0.1%", "1%", "10%", "100%"};
    cairo_set_line_width(c, 1);
    // Decades 0 to 4 give rates 1e-4, 1e-3, 1e-2, 1e-1 and 1, matching the five labels in order.
    // Each draws a vertical and a horizontal grey line and labels both axes.
    for (int decade = 0; decade <= 4; ++decade) {
        const double rate = std::pow(10.0, decade + kLowestDecade);
        cairo_set_source_rgb(c, 0.85, 0.85, 0.85);
        cairo_move_to(c, plotX(rate), kTop);
        cairo_line_to(c, plotX(rate), kHeight - kBottom);
        cairo_move_to(c, kLeft, plotY(rate));
        cairo_line_to(c, kWidth - kRight, plotY(rate));
        cairo_stroke(c);
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_move_to(c, plotX(rate) - 14, kHeight - kBottom + 18);
        cairo_show_text(c, kLabels[decade]);
        cairo_move_to(c, kLeft - 48, plotY(rate) + 4);
        cairo_show_text(c, kLabels[decade]);
    }
    cairo_set_source_rgb(c, 0, 0, 0);
    cairo_rectangle(c, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
    cairo_stroke(c);
    cairo_move_to(c, (kWidth + kLeft - kRight) / 2 - 60, kHeight - 25);
    cairo_show_text(c, "FMR (false match rate)");
    // save/restore brackets the rotation so that the title and later text are upright again.
    cairo_save(c);
    cairo_move_to(c, 22, (kHeight + kTop - kBottom) / 2 + 70);
    cairo_rotate(c, -M_PI / 2);
    cairo_show_text(c, "FNMR (false non-match rate)");
    cairo_restore(c);
    cairo_set_font_size(c, 15);
    cairo_move_to(c, kLeft, 30);
    cairo_show_text(c, title.c_str());

    // The equal-error line and the curve as a staircase.
    cairo_set_source_rgb(c, 0.6, 0.6, 0.6);
    const double dashes[] = {4, 4};
    // The dash is reset to solid right after the diagonal's stroke so the curves are drawn whole.
    cairo_set_dash(c, dashes, 2, 0);
    cairo_move_to(c, plotX(1e-4), plotY(1e-4));
    cairo_line_to(c, plotX(1), plotY(1));
    cairo_stroke(c);
    cairo_set_dash(c, nullptr, 0, 0);
    // With one curve, its EER point is red and labelled beside it. With more, each point keeps its
    // curve's colour and the EERs go to the legend instead.
    const bool legend = curves.size() > 1;
    struct LegendLine {
        Colour colour;
        std::string text;
    };
    std::vector<LegendLine> legendLines;
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const ScoreSet& set = curves[k];
        // Colours repeat after six curves: curve 6 takes the first colour again.
        const Colour colour = kCurveColours[k % std::size(kCurveColours)];
        const auto points = eval::detCurve(set.genuine, set.impostor);
        // Stays "no curve" when detCurve gives no points, so such a set still gets a legend line
        // but nothing drawn.
        char eerText[64] = "no curve";
        if (!points.empty()) {
            cairo_set_source_rgb(c, colour.red, colour.green, colour.blue);
            cairo_set_line_width(c, 2);
            cairo_move_to(c, plotX(points.front().fmr), plotY(points.front().fnmr));
            for (std::size_t i = 1; i < points.size(); ++i) {
                // A horizontal step to the new FMR at the previous FNMR, then a vertical step to
                // the new FNMR. Points (1e-3, 0.1) then (1e-2, 0.05) draw through the corner
                // (1e-2, 0.1).
                cairo_line_to(c, plotX(points[i].fmr), plotY(points[i - 1].fnmr));
                cairo_line_to(c, plotX(points[i].fmr), plotY(points[i].fnmr));
            }
            cairo_stroke(c);
            const eval::FvcFigures f = eval::fvcFigures(set.genuine, set.impostor);
            std::snprintf(eerText, sizeof eerText, "EER %.2f%%", 100 * f.eer);
            if (!legend) cairo_set_source_rgb(c, 0.8, 0.1, 0.1);
            // The EER is placed on the diagonal, with the same rate on both axes.
            cairo_arc(c, plotX(f.eer), plotY(f.eer), 4, 0, 2 * M_PI);
            cairo_fill(c);
            if (!legend) {
                cairo_move_to(c, plotX(f.eer) + 8, plotY(f.eer) - 6);
                cairo_show_text(c, eerText);
            }
        }
        if (legend) legendLines.push_back({colour, set.label + ": " + eerText});
    }
    if (!legendLines.empty()) {
        // One line per curve in a white box in the upper right corner, where
        // no curve runs: a stroke of its colour, its label and its EER.
        cairo_set_font_size(c, 12);
        double textWidth = 0;
        for (const auto& line : legendLines) {
            cairo_text_extents_t extents;
            cairo_text_extents(c, line.text.c_str(), &extents);
            // x_advance measures how far each line's text runs, so the box fits the longest.
            textWidth = std::max(textWidth, extents.x_advance);
        }
        constexpr double kPad = 8, kStroke = 24, kGap = 8, kLine = 18;
        const double boxWidth = kPad + kStroke + kGap + textWidth + kPad;
        // For two curves: 8 + 36 + 8 - 4 = 48 pixels tall.
        const double boxHeight = kPad + kLine * static_cast<double>(legendLines.size()) + kPad - 4;
        // The box's right edge sits 6 pixels inside the plot frame, at x 604, and its top 6 below
        // the frame, at y 56.
        const double left = kWidth - kRight - 6 - boxWidth, top = kTop + 6;
        cairo_rectangle(c, left, top, boxWidth, boxHeight);
        cairo_set_source_rgb(c, 1, 1, 1);
        // fill_preserve keeps the rectangle as the path, so the stroke after it outlines the same
        // box.
        cairo_fill_preserve(c);
        cairo_set_source_rgb(c, 0.6, 0.6, 0.6);
        cairo_set_line_width(c, 1);
        cairo_stroke(c);
        for (std::size_t k = 0; k < legendLines.size(); ++k) {
            // Baselines are 18 pixels apart; the colour stroke sits 4 above each, level with the
            // middle of the text.
            const double y = top + kPad + kLine * static_cast<double>(k) + 10;
            const Colour colour = legendLines[k].colour;
            cairo_set_source_rgb(c, colour.red, colour.green, colour.blue);
            cairo_set_line_width(c, 3);
            cairo_move_to(c, left + kPad, y - 4);
            cairo_line_to(c, left + kPad + kStroke, y - 4);
            cairo_stroke(c);
            cairo_set_source_rgb(c, 0, 0, 0);
            cairo_move_to(c, left + kPad + kStroke + kGap, y);
            cairo_show_text(c, legendLines[k].text.c_str());
        }
    }
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw imageio::ImageError(path + ": cannot write PNG");
}

}  // namespace fcc::plot
