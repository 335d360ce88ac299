// The plotting module: the table the programs look up by name.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "plot/plot_module.h"
#include "plot/plot_pictures.h"

namespace fcc::plot {
namespace {

// snprintf cuts the text to fit and ends it with a zero; with a size of 0 nothing is written.
void copyMessage(const char* text, char* message, std::size_t messageSize) {
    if (messageSize > 0) std::snprintf(message, messageSize, "%s", text);
}

// Text fills fontconfig's and cairo's caches; freed after each plot, once
// its cairo objects are gone, so that leak checkers see a clean exit.
void releaseFontCaches() {
    cairo_debug_reset_static_data();
    FcFini();
}

int32_t writeDetPlot(const char* path, const FccDetCurve* curves, std::size_t curveCount, const char* title,
                     char* message, std::size_t messageSize) {
    try {
        std::vector<ScoreSet> sets;
        // A null label becomes empty. The spans point into the caller's score arrays without
        // copying them, so those must stay valid through the call.
        for (std::size_t k = 0; k < curveCount; ++k)
            sets.push_back({curves[k].label ? curves[k].label : "",
                            std::span<const int32_t>(curves[k].genuine, curves[k].genuineCount),
                            std::span<const int32_t>(curves[k].impostor, curves[k].impostorCount)});
        drawDetPlot(path, sets, title);
        // Called after drawDetPlot has returned, when its cairo objects are already destroyed; the
        // failing path does the same.
        releaseFontCaches();
        return 1;
    } catch (const std::exception& e) {
        releaseFontCaches();
        copyMessage(e.what(), message, messageSize);
        return 0;
    }
}

int32_t writeMinutiaePicture(const char* path, const uint8_t* grey, int32_t width, int32_t height,
                             const FccMinutiaMark* marks, std::size_t markCount, int32_t scale, char* message,
                             std::size_t messageSize) {
    try {
        const imageio::GreyImage image{width, height,
                                       std::vector<uint8_t>(grey, grey + static_cast<std::size_t>(width) * height)};
        drawMinutiaePicture(path, image, std::span<const FccMinutiaMark>(marks, markCount), scale);
        return 1;
    } catch (const std::exception& e) {
        copyMessage(e.what(), message, messageSize);
        return 0;
    }
}

}  // namespace
}  // namespace fcc::plot

// Default visibility exports the table under the name kPlottingEntry gives to moduleEntry. Its
// initialisers follow FccPlotting's order: the version, then the two functions.
extern "C" __attribute__((visibility("default"))) const FccPlotting fcc_plotting_v1 = {
    fcc::plot::kFccPlottingVersion, fcc::plot::writeDetPlot, fcc::plot::writeMinutiaePicture};
