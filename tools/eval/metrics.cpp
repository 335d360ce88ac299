/*
 * Computes FVC accuracy figures and DET points from lists of genuine and impostor scores.
 * SortedScores sorts its copies once, so the rates at any threshold come from a binary search, and
 * thresholds() lists every point where a rate can change. fvcFigures scans those points to find
 * the EER interval and the lowest FNMR under each FMR limit. detCurve returns the rates at each
 * point.
 */
#include "eval/metrics.h"

#include <algorithm>

namespace fcc::eval {
namespace {

// Sorted copies make every rate a binary search.
struct SortedScores {
    std::vector<int32_t> genuine;
    std::vector<int32_t> impostor;

    SortedScores(std::span<const int32_t> g, std::span<const int32_t> i) : genuine(g.begin(), g.end()), impostor(i.begin(), i.end()) {
        std::sort(genuine.begin(), genuine.end());
        std::sort(impostor.begin(), impostor.end());
    }
    ErrorRates at(int32_t threshold) const {
        ErrorRates r;
        if (!impostor.empty()) {
            // Impostor scores strictly above the threshold are accepted. For example, with
            // impostors {3, 5, 5, 9} and t = 5, upper_bound points at 9, so 1 is accepted and the
            // FMR is 0.25.
            const auto accepted = impostor.end() - std::upper_bound(impostor.begin(), impostor.end(), threshold);
            r.fmr = static_cast<double>(accepted) / static_cast<double>(impostor.size());
        }
        if (!genuine.empty()) {
            // Genuine scores at or below the threshold are refused.
            const auto refused = std::upper_bound(genuine.begin(), genuine.end(), threshold) - genuine.begin();
            r.fnmr = static_cast<double>(refused) / static_cast<double>(genuine.size());
        }
        return r;
    }
    // Every threshold at which a rate changes, lowest first, starting below
    // every score (everything accepted).
    std::vector<int32_t> thresholds() const {
        std::vector<int32_t> t(genuine);
        t.insert(t.end(), impostor.begin(), impostor.end());
        std::sort(t.begin(), t.end());
        t.erase(std::unique(t.begin(), t.end()), t.end());
        // A threshold one below the lowest score gives the first point, where all is accepted (FMR
        // 1, FNMR 0). It is skipped at INT32_MIN so the subtraction cannot overflow.
        if (!t.empty() && t.front() > INT32_MIN) t.insert(t.begin(), t.front() - 1);
        return t;
    }
};

}  // namespace

ErrorRates ratesAbove(std::span<const int32_t> genuine, std::span<const int32_t> impostor, int32_t threshold) {
    return SortedScores(genuine, impostor).at(threshold);
}

FvcFigures fvcFigures(std::span<const int32_t> genuine, std::span<const int32_t> impostor) {
    const SortedScores scores(genuine, impostor);
    const auto thresholds = scores.thresholds();
    FvcFigures f;
    // With no scores at all, every figure stays 0.
    if (thresholds.empty()) return f;
    // Starting at 1.0 lets std::min find the lowest FNMR; a limit that no threshold meets leaves
    // 1.0.
    f.fmr100 = f.fmr1000 = f.zeroFmr = 1.0;
    // t1: the highest threshold with FNMR <= FMR; t2: the lowest with FNMR >= FMR.
    int32_t t1 = thresholds.front(), t2 = thresholds.back();
    bool haveT2 = false;
    for (int32_t t : thresholds) {
        const ErrorRates r = scores.at(t);
        // As t rises, FMR falls and FNMR rises. So t1 ends at the last threshold with FNMR <= FMR,
        // and t2 stays at the first with FNMR >= FMR.
        if (r.fnmr <= r.fmr) t1 = t;
        if (!haveT2 && r.fnmr >= r.fmr) {
            t2 = t;
            haveT2 = true;
        }
        if (r.fmr <= 0.01) f.fmr100 = std::min(f.fmr100, r.fnmr);
        if (r.fmr <= 0.001) f.fmr1000 = std::min(f.fmr1000, r.fnmr);
        if (r.fmr == 0.0) f.zeroFmr = std::min(f.zeroFmr, r.fnmr);
    }
    const ErrorRates r1 = scores.at(t1), r2 = scores.at(t2);
    // The side whose two rates add up to less bounds the EER, and a tie takes t1. For example, r1
    // = (fnmr 0.02, fmr 0.04) against r2 = (0.05, 0.01) is a tie, which gives the interval 0.02 to
    // 0.04 and an EER of 0.03.
    if (r1.fnmr + r1.fmr <= r2.fnmr + r2.fmr) {
        f.eerLow = r1.fnmr;
        f.eerHigh = r1.fmr;
    } else {
        f.eerLow = r2.fmr;
        f.eerHigh = r2.fnmr;
    }
    f.eer = (f.eerLow + f.eerHigh) / 2;
    return f;
}

std::vector<ErrorRates> detCurve(std::span<const int32_t> genuine, std::span<const int32_t> impostor) {
    const SortedScores scores(genuine, impostor);
    std::vector<ErrorRates> points;
    for (int32_t t : scores.thresholds()) points.push_back(scores.at(t));
    return points;
}

}  // namespace fcc::eval
