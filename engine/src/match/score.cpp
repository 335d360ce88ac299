/*
 * Turns the kept pairs into a raw score: the mean percentScore of the paired probe minutiae goes
 * through a fixed curve, is damped when there are few pairs, and is scaled by the share of probe
 * minutiae paired.
 */
#include "match/score.h"

#include <algorithm>

namespace brellin {

int32_t scoreCurve(int32_t t) {
    // Example: t = 10000 gives 1500 - 5000000 / 2470 + 10500 = 1500 - 2024 + 10500 = 9976; t = 0
    // gives -138, clamped to 0.
    const int32_t g = (t * 15000) / 100000 - 5000000 / ((t * 20000) / 100000 + 470) + 10500;
    return std::clamp(g, 0, 15000);
}

int32_t pairCountFactor(int32_t n, int32_t g) {
    if (g >= 15000 || n >= 30) {
        return g;
    }
    // Example: n = 3 gives 16392 - 2950 + 11155 = 24597, cutting g to about a quarter; from n = 25
    // f exceeds 100000 and g passes unchanged.
    const int32_t f = (5722 - 86 * n) * n - 11800 / (n + 1) + 11155;
    if (f > 100000) {
        return g;
    }
    if (f < 0) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<int64_t>(f) * g / 100000);
}

ScoreResult scoreFromSums(int32_t probeCount, int32_t n, int32_t s) {
    ScoreResult r;
    r.pairCount = n;
    if (n < 3 || probeCount <= 0) {
        return r;
    }
    const int32_t m = std::min(probeCount, 30);
    // Double precision as the figure has always been computed: for m = 29
    // some multiples of 29 come out one lower than 100 s / m.
    const double d = 10000.0 / static_cast<double>(m * 100);
    const auto t = static_cast<int32_t>(static_cast<double>(s) * d);
    if (t >= 15000) {
        r.score = kMaxRawScore;
        return r;
    }
    int32_t h = pairCountFactor(n, scoreCurve(t));
    if (h > kMaxRawScore) {
        h = kMaxRawScore;
    }
    // Coverage: 10 pairs of 40 probe minutiae give 2500 + 3500 = 6000, scaling h by 0.6; from 65
    // percent paired the factor is full.
    const int32_t c = std::min(n * 10000 / probeCount + 3500, 10000);
    r.score = h * c / 10000;
    return r;
}

ScoreResult computeScore(const PairLists& pairs, int32_t probeCount) {
    int32_t n = 0;
    int32_t s = 0;
    for (int32_t k = 0; k < probeCount; ++k) {
        const PairList& list = pairs[static_cast<std::size_t>(k)];
        if (list.count >= 1) {
            ++n;
            s += list.first().percentScore;
        }
    }
    return scoreFromSums(probeCount, n, s);
}

}  // namespace brellin
