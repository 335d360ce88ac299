// Pictures of the tools: DET curves of evaluations and the minutiae of a
// template over its image. Drawn by the plotting module, which is loaded on
// first use; failures throw imageio::ImageError naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fcc::plot {

struct DetCurve {
    std::string label;
    std::vector<int32_t> genuine;
    std::vector<int32_t> impostor;
};

// Whether this build draws pictures at all (the Windows build has no cairo).
bool canDraw();

// The DET curves (FMR against FNMR, logarithmic axes) of one or more
// evaluations in one PNG picture, each in its own colour with its EER, and
// a legend when there is more than one.
void writeDetPlot(const std::filesystem::path& path, std::span<const DetCurve> curves, const std::string& title);

struct MinutiaMark {
    double x = 0;  // picture pixels
    double y = 0;
    double angle = 0;  // radians, y growing downwards
    bool ending = true;
};

// The grey image enlarged scale times with the marks over it, as PNG.
void writeMinutiaePicture(const std::filesystem::path& path, const imageio::GreyImage& image,
                          std::span<const MinutiaMark> marks, int32_t scale);

}  // namespace fcc::plot
