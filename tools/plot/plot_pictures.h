// The pictures the plotting module draws (inside the module only).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/image.h"
#include "plot/plot_module.h"

namespace fcc::plot {

struct ScoreSet {
    std::string label;
    std::span<const int32_t> genuine;
    std::span<const int32_t> impostor;
};

// Throw imageio::ImageError naming path when the picture cannot be made or written.
void drawDetPlot(const std::string& path, std::span<const ScoreSet> curves, const std::string& title);
void drawMinutiaePicture(const std::string& path, const imageio::GreyImage& image,
                         std::span<const FccMinutiaMark> marks, int32_t scale);

}  // namespace fcc::plot
