// FVC accuracy figures from lists of genuine and impostor scores.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fcc::eval {

// Rates at one decision threshold t: a comparison is accepted when its
// score is above t.
struct ErrorRates {
    double fmr = 0;   // impostor scores accepted, share 0..1
    double fnmr = 0;  // genuine scores refused, share 0..1
};
ErrorRates ratesAbove(std::span<const int32_t> genuine, std::span<const int32_t> impostor, int32_t threshold);

struct FvcFigures {
    double eer = 0;       // equal error rate, share 0..1
    double eerLow = 0;    // the interval the EER lies in (FVC 2000 definition)
    double eerHigh = 0;
    double fmr100 = 0;    // lowest FNMR with FMR <= 1 %
    double fmr1000 = 0;   // lowest FNMR with FMR <= 0.1 %
    double zeroFmr = 0;   // lowest FNMR with FMR = 0
};
// Integer scores; thresholds run over every score value that occurs.
FvcFigures fvcFigures(std::span<const int32_t> genuine, std::span<const int32_t> impostor);

// Points (FMR, FNMR) of the DET curve, one per distinct threshold, FMR falling.
std::vector<ErrorRates> detCurve(std::span<const int32_t> genuine, std::span<const int32_t> impostor);

}  // namespace fcc::eval
