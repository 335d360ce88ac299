#include "extract/bifurcation_cleaning.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "extract/spur_removal.h"

namespace brellin {

namespace {

constexpr int32_t kScoreGridSide = 8;

// The first pixels of up to three branches round a bifurcation: going round
// the ring from E, a ridge neighbour starts a branch and the neighbour after
// it is passed over.
struct BranchStarts {
    std::array<PixelPoint, 3> points{};
    int32_t count = 0;
};

BranchStarts findBranchStarts(const SkeletonImage& image, PixelPoint centre) {
    BranchStarts starts;
    for (std::size_t k = 0; k < kRingOrder.size() && starts.count < 3; ++k) {
        const PixelPoint q{centre.x + kRingOrder[k].x, centre.y + kRingOrder[k].y};
        if (image.at(q) == 0) {
            continue;
        }
        starts.points[static_cast<std::size_t>(starts.count++)] = q;
        ++k;
    }
    return starts;
}

void followBranches(const SkeletonImage& image, PixelPoint centre,
                    const std::array<PixelPoint, 3>& starts, BranchSet& branches,
                    std::array<BranchEnd, 3>& ends) {
    for (std::size_t b = 0; b < 3; ++b) {
        branches[b].points[0] = centre;
        branches[b].points[1] = starts[b];
        branches[b].count = 2;
        ends[b] = followBranch(image, branches[b]);
    }
}

// Zeroes the square of the given radius round the centre (clipped).
void eraseSquare(const SkeletonImage& image, PixelPoint centre, int32_t radius) {
    for (int32_t y = std::max(centre.y - radius, 0);
         y <= std::min(centre.y + radius, image.height - 1); ++y) {
        for (int32_t x = std::max(centre.x - radius, 0);
             x <= std::min(centre.x + radius, image.width - 1); ++x) {
            image.at(x, y) = kLabelNone;
        }
    }
}

void relabelAround(const SkeletonImage& image, PixelPoint centre, int32_t radius) {
    labelSkeleton(image, centre.x - radius, centre.y - radius, centre.x + radius,
                  centre.y + radius);
}

// Cuts a branch open: its inner points go, its first point (the
// bifurcation) and its last point become ordinary ridge pixels.
void cutBranch(const SkeletonImage& image, const RidgePath& branch) {
    for (int32_t k = 1; k <= branch.count - 3; ++k) {
        image.at(branch.points[static_cast<std::size_t>(k)]) = kLabelNone;
    }
    image.at(branch.points[0]) = kLabelRidge;
    image.at(branch.last()) = kLabelRidge;
}

int32_t foldedDifference(int32_t a, int32_t b) {
    const int32_t d = std::abs(a - b);
    return d > 180 ? 360 - d : d;
}

bool isSquare(int32_t d) { return d >= 45 && d <= 135; }

// Phase 2: score of one bifurcation, 0 when it is not scored. Erases the
// bifurcation's surroundings (and sets erased) when it has fewer than three
// branches or one starts on another bifurcation.
uint8_t scoreBifurcation(const SkeletonImage& image, PixelPoint centre, BranchSet& branches,
                         bool& erased) {
    const BranchStarts starts = findBranchStarts(image, centre);
    bool erase = starts.count < 3;
    for (int32_t b = 0; b < starts.count && !erase; ++b) {
        erase = image.at(starts.points[static_cast<std::size_t>(b)]) == kLabelBifurcation;
    }
    if (erase) {
        erased = true;
        eraseSquare(image, centre, 2);
        relabelAround(image, centre, 5);
        return 0;
    }
    std::array<BranchEnd, 3> ends{};
    followBranches(image, centre, starts.points, branches, ends);
    int32_t m = 0;
    for (const BranchEnd end : ends) {
        m += end == BranchEnd::reachedBifurcation ? 1 : 0;
    }
    if (m == 0) {
        return 0;
    }
    int32_t k = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = i + 1; j < 3; ++j) {
            k += squaredDistance(branches[i].last(), branches[j].last()) < 100 ? 1 : 0;
        }
    }
    // Stored as a byte: a negative score wraps and is never repaired.
    return static_cast<uint8_t>(2 * m - k - 1);
}

// Phase 3: the repairs of one scored bifurcation. Returns false when it
// left the image as it was.
bool repairBifurcation(const SkeletonImage& image, PixelPoint centre, BranchSet& branches) {
    std::array<PixelPoint, 3> starts{};
    int32_t count = 0;
    bool endingMet = false;
    bool junctionMet = false;
    for (std::size_t k = 0; k < kRingOrder.size() && count < 3; ++k) {
        const PixelPoint q{centre.x + kRingOrder[k].x, centre.y + kRingOrder[k].y};
        uint8_t& value = image.at(q);
        if (value == kLabelBifurcation || value == kLabelCrossing) {
            junctionMet = true;
        } else if (value == kLabelEnding) {
            image.at(centre) = kLabelRidge;
            value = kLabelNone;
            endingMet = true;
        } else if (value != kLabelRidge) {
            continue;
        }
        starts[static_cast<std::size_t>(count++)] = q;
        ++k;
    }
    if (count < 3) {
        image.at(centre) = kLabelRidge;
        return true;
    }
    if (endingMet) {
        return true;
    }
    if (junctionMet) {
        eraseSquare(image, centre, 1);
        for (const PixelPoint start : starts) {
            for (const PixelPoint offset : kRingOrder) {
                const PixelPoint q{start.x + offset.x, start.y + offset.y};
                if (image.contains(q)) {
                    image.at(q) = kLabelNone;
                }
            }
        }
        relabelAround(image, centre, 5);
        return true;
    }
    std::array<BranchEnd, 3> ends{};
    followBranches(image, centre, starts, branches, ends);
    if (openLoop(image, branches) || removeBridge(image, branches)) {
        relabelAround(image, centre, 10);
        return true;
    }
    return false;
}

}  // namespace

bool openLoop(const SkeletonImage& image, const BranchSet& branches) {
    const auto n = [&](std::size_t b) { return branches[b].count; };
    const auto sharedEnd = [&](std::size_t i, std::size_t j) {
        return branches[i].last() == branches[j].last();
    };
    std::size_t cut = 0;
    if (sharedEnd(0, 1)) {
        cut = n(0) <= n(1) ? 1 : 0;
    } else if (sharedEnd(0, 2)) {
        cut = n(0) <= n(2) ? 2 : 0;
    } else if (sharedEnd(1, 2)) {
        cut = n(1) <= n(2) ? 2 : 1;
    } else {
        return false;
    }
    cutBranch(image, branches[cut]);
    return true;
}

bool removeBridge(const SkeletonImage& image, const BranchSet& branches) {
    std::array<int32_t, 3> angle{};
    for (std::size_t b = 0; b < 3; ++b) {
        const RidgePath& branch = branches[b];
        const int32_t far = std::min(branch.count - 1, 8);
        angle[b] = degreeAngle(branch.points[1], branch.points[static_cast<std::size_t>(far)]);
    }
    const int32_t d01 = foldedDifference(angle[0], angle[1]);
    const int32_t d12 = foldedDifference(angle[1], angle[2]);
    const int32_t d20 = foldedDifference(angle[2], angle[0]);
    int32_t odd = -1;
    if (isSquare(d20) && isSquare(d01)) {
        odd = 0;
    } else if (isSquare(d12) && isSquare(d20)) {
        odd = 2;
    } else if (isSquare(d01) && isSquare(d12)) {
        odd = 1;
    }
    const auto endsOnBifurcation = [&](std::size_t b) {
        return image.at(branches[b].last()) == kLabelBifurcation;
    };
    if (odd >= 0 && endsOnBifurcation(static_cast<std::size_t>(odd))) {
        const RidgePath& u = branches[static_cast<std::size_t>(odd)];
        image.at(u.points[0]) = kLabelRidge;
        for (int32_t k = 1; k <= u.count - 2; ++k) {
            image.at(u.points[static_cast<std::size_t>(k)]) = kLabelNone;
        }
        uint8_t& last = image.at(u.last());
        last = downgradedLabel(last);
        return true;
    }
    std::size_t bridge = 0;
    int32_t spread = 0;
    if (endsOnBifurcation(0)) {
        bridge = 0;
        spread = d20 + d01;
    } else if (endsOnBifurcation(1)) {
        bridge = 1;
        spread = d12 + d01;
    } else if (endsOnBifurcation(2)) {
        bridge = 2;
        spread = d20 + d12;
    } else {
        return false;
    }
    const RidgePath& branch = branches[bridge];
    if (branch.count - 1 < 16 && spread > 150 && spread < 210) {
        cutBranch(image, branch);
    }
    return true;
}

bool cleanBifurcations(const SkeletonImage& image, PixelWindow window) {
    if (!image.valid()) {
        return false;
    }
    bool changed = removeSpurs(image, window, 10, 10);
    // Bifurcations are looked at with a margin of 2 pixels for the erased
    // square; the score grid covers one block.
    PixelWindow w = innerWindow(image, window);
    w.x0 = std::max(w.x0, 2);
    w.y0 = std::max(w.y0, 2);
    w.x1 = std::min({w.x1, image.width - 2, w.x0 + kScoreGridSide});
    w.y1 = std::min({w.y1, image.height - 2, w.y0 + kScoreGridSide});
    if (w.x0 >= w.x1 || w.y0 >= w.y1) {
        return changed;
    }
    std::array<uint8_t, kScoreGridSide * kScoreGridSide> scores{};
    const auto score = [&](int32_t x, int32_t y) -> uint8_t& {
        return scores[static_cast<std::size_t>((y - w.y0) * kScoreGridSide + (x - w.x0))];
    };
    BranchSet branches;
    bool anyScore = false;
    const auto scoreAt = [&](int32_t x, int32_t y) {
        score(x, y) = scoreBifurcation(image, {x, y}, branches, changed);
        anyScore = anyScore || score(x, y) != 0;
    };
    const PixelWindow grid{w.x0, w.y0, w.x1, w.y1};
    const bool masked = fitsLabelMask(image, grid);
    // Bit k of the grid's bifurcations (row by row) that come after bit
    // `after`; read from the image each time, as visits change it.
    const auto bifurcationsAfter = [&](int32_t after) {
        const uint64_t bits = labelMask(image, grid, kLabelBifurcation);
        return after < 0 ? bits : after >= 63 ? 0 : bits & ~((uint64_t{2} << after) - 1);
    };
    if (masked) {
        for (uint64_t bits = bifurcationsAfter(-1); bits != 0;) {
            const int32_t k = std::countr_zero(bits);
            scoreAt(w.x0 + k % 8, w.y0 + k / 8);
            bits = bifurcationsAfter(k);
        }
    } else {
        for (int32_t y = w.y0; y < w.y1; ++y) {
            for (int32_t x = w.x0; x < w.x1; ++x) {
                if (image.at(x, y) == kLabelBifurcation) {
                    scoreAt(x, y);
                }
            }
        }
    }
    if (!anyScore) {
        return changed;
    }
    for (uint8_t s = 1; s <= 5; ++s) {
        if (masked) {
            // The scores stay as phase 2 left them: their bits once.
            uint64_t scored = 0;
            for (int32_t y = w.y0; y < w.y1; ++y) {
                for (int32_t x = w.x0; x < w.x1; ++x) {
                    if (score(x, y) == s) {
                        scored |= uint64_t{1} << ((y - w.y0) * 8 + (x - w.x0));
                    }
                }
            }
            for (uint64_t bits = bifurcationsAfter(-1) & scored; bits != 0;) {
                const int32_t k = std::countr_zero(bits);
                changed |= repairBifurcation(image, {w.x0 + k % 8, w.y0 + k / 8}, branches);
                bits = bifurcationsAfter(k) & scored;
            }
            continue;
        }
        for (int32_t y = w.y0; y < w.y1; ++y) {
            for (int32_t x = w.x0; x < w.x1; ++x) {
                if (image.at(x, y) == kLabelBifurcation && score(x, y) == s) {
                    changed |= repairBifurcation(image, {x, y}, branches);
                }
            }
        }
    }
    return changed;
}

}  // namespace brellin
