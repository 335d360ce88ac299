#include "extract/ridge_following.h"

#include <cstdlib>

#include "geometry.h"

namespace brellin {

int32_t degreeAngle(PixelPoint from, PixelPoint to) {
    if (from == to) {
        return 0;
    }
    const int32_t dx = to.x - from.x;
    const int32_t dy = to.y - from.y;
    int32_t a = std::abs(dx);
    int32_t b = std::abs(dy);
    // Callers stay well inside the table; longer vectors are scaled down.
    while (a >= kVectorTableSize || b >= kVectorTableSize) {
        a >>= 1;
        b >>= 1;
    }
    int32_t e = arcTangentTable(a, b);
    if (dx < 0) {
        e = 64 - e;
    }
    if (dy < 0) {
        e = -e;
    }
    return e * 28125 / 10000;
}

int32_t ridgeDirection(int32_t o, int32_t t) {
    const int32_t u = std::abs(std::abs(o) - std::abs(t));
    int32_t d = (o * t < 0 || o >= 0) ? o - (u >> 1) : o + (u >> 1);
    if (o == 0) {
        d = t;
    }
    if (t == 0) {
        d = o;
    }
    return d;
}

namespace {

// The common walk of followRidge and followBranch. Returns false when a
// step finds no neighbour to go on with.
template <bool Branch>
bool walk(const SkeletonImage& image, RidgePath& path, bool& reachedBifurcation) {
    reachedBifurcation = false;
    for (;;) {
        const PixelPoint current = path.points[static_cast<std::size_t>(path.count - 1)];
        const PixelPoint previous = path.points[static_cast<std::size_t>(path.count - 2)];
        bool found = false;
        PixelPoint next{};
        for (const PixelPoint offset : kWalkOrder) {
            const PixelPoint q{current.x + offset.x, current.y + offset.y};
            if (!image.contains(q) || image.at(q) == 0 || q == previous) {
                continue;
            }
            if constexpr (Branch) {
                if (std::abs(q.x - previous.x) + std::abs(q.y - previous.y) == 1) {
                    continue;
                }
            }
            next = q;
            found = true;
            break;
        }
        if (!found) {
            return false;
        }
        path.points[static_cast<std::size_t>(path.count)] = next;
        ++path.count;
        if (image.onBorder(next)) {
            --path.count;
            return true;
        }
        const uint8_t value = image.at(next);
        if constexpr (Branch) {
            if (value == kLabelBifurcation) {
                reachedBifurcation = true;
                return true;
            }
        }
        if (value != kLabelRidge || path.count >= kFollowCapacity) {
            return true;
        }
    }
}

}  // namespace

int32_t followRidge(const SkeletonImage& image, PixelPoint start, RidgePath& path) {
    path.points[0] = start;
    path.points[1] = start;
    path.count = 2;
    bool unused = false;
    if (!walk<false>(image, path, unused) || path.last() == start) {
        return 0;
    }
    return path.count;
}

int32_t followedRidgeDirection(const RidgePath& path) {
    const PixelPoint start = path.points[0];
    const int32_t n = path.count;
    return ridgeDirection(degreeAngle(start, path.points[static_cast<std::size_t>((n - 1) / 2)]),
                          degreeAngle(start, path.last()));
}

BranchEnd followBranch(const SkeletonImage& image, RidgePath& path) {
    if (path.count < 2) {
        return BranchEnd::failed;
    }
    path.count = 2;
    bool reachedBifurcation = false;
    if (!walk<true>(image, path, reachedBifurcation)) {
        return BranchEnd::failed;
    }
    // An appended value-5 point always counts as reaching a bifurcation,
    // even when it is the branch's own bifurcation; only the other ends
    // fail by coming back to P[0].
    if (reachedBifurcation) {
        return BranchEnd::reachedBifurcation;
    }
    return path.last() == path.points[0] ? BranchEnd::failed : BranchEnd::done;
}

}  // namespace brellin
