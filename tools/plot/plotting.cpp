// The programs' side of the plotting module.
#include "plotting.h"

#include <stdexcept>

#include "common/cli/utf8_path.h"
#include "common/modules/module_loader.h"
#include "plot/plot_module.h"

namespace fcc::plot {
namespace {

// Loads the module and checks its table version each time a picture is written. Any runtime_error
// from loading or the check is rethrown as ImageError prefixed with the picture's path.
const FccPlotting& plotting(const std::filesystem::path& path) {
#if defined(FCC_NO_PLOTTING)
    // Built without cairo (the Windows build).
    throw imageio::ImageError(cli::pathToUtf8(path) + ": this build cannot draw pictures");
#endif
    try {
        const auto* table = static_cast<const FccPlotting*>(modules::moduleEntry(kPlottingModule, kPlottingEntry));
        // A table of another version may lay out its fields differently, so it is refused before
        // any of its function pointers is called.
        if (table->version != kFccPlottingVersion) throw std::runtime_error("the plotting module does not fit this program");
        return *table;
    } catch (const std::runtime_error& e) {
        throw imageio::ImageError(cli::pathToUtf8(path) + ": " + e.what());
    }
}

}  // namespace

bool canDraw() {
#if defined(FCC_NO_PLOTTING)
    return false;
#else
    return true;
#endif
}

void writeDetPlot(const std::filesystem::path& path, std::span<const DetCurve> curves, const std::string& title) {
    std::vector<FccDetCurve> table;
    for (const auto& c : curves)
        table.push_back({c.label.c_str(), c.genuine.data(), c.genuine.size(), c.impostor.data(), c.impostor.size()});
    // Starts empty; on failure the module writes its reason here, cut to 1024 bytes.
    char message[1024] = "";
    if (!plotting(path).writeDetPlot(path.string().c_str(), table.data(), table.size(), title.c_str(), message, sizeof message))
        throw imageio::ImageError(message);
}

void writeMinutiaePicture(const std::filesystem::path& path, const imageio::GreyImage& image,
                          std::span<const MinutiaMark> marks, int32_t scale) {
    std::vector<FccMinutiaMark> table;
    // The bool ending turns into the table's 1 or 0.
    for (const auto& m : marks) table.push_back({m.x, m.y, m.angle, m.ending ? 1 : 0});
    char message[1024] = "";
    if (!plotting(path).writeMinutiaePicture(path.string().c_str(), image.pixels.data(), image.width, image.height, table.data(),
                                             table.size(), scale, message, sizeof message))
        throw imageio::ImageError(message);
}

}  // namespace fcc::plot
