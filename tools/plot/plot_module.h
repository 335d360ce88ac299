// The plotting module (cairo and fonts) as the programs load it: one table of
// C functions, so that no C++ object or exception crosses between the program
// and the module.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One DET curve: a label and the scores of an evaluation.
struct FccDetCurve {
    const char* label;
    const int32_t* genuine;
    size_t genuineCount;
    const int32_t* impostor;
    size_t impostorCount;
};

// A minutia mark in picture pixels: angle in radians, y growing downwards.
struct FccMinutiaMark {
    double x;
    double y;
    double angle;
    int32_t ending;  // 1 ending (circle), 0 bifurcation (square)
};

struct FccPlotting {
    uint32_t version;  // kFccPlottingVersion
    // All return 1 on success, 0 with the reason in message otherwise.
    int32_t (*writeDetPlot)(const char* path, const FccDetCurve* curves, size_t curveCount, const char* title,
                            char* message, size_t messageSize);
    int32_t (*writeMinutiaePicture)(const char* path, const uint8_t* grey, int32_t width, int32_t height,
                                    const FccMinutiaMark* marks, size_t markCount, int32_t scale, char* message,
                                    size_t messageSize);
};

}  // extern "C"

namespace fcc::plot {
inline constexpr uint32_t kFccPlottingVersion = 1;
inline constexpr const char* kPlottingModule = "libfcc_plotting.so";
inline constexpr const char* kPlottingEntry = "fcc_plotting_v1";
}  // namespace fcc::plot
