#include "extract/ridge_following.h"

#include <array>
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

// Walk-order neighbours a step may not take, by the offset d = previous -
// current (each of d.x and d.y in -2 .. 2, index [d.y + 2][d.x + 2]): the
// previous point itself and, on a branch, the neighbours 4-connected to it.
// Beyond that range no neighbour of current is either.
template <bool Branch>
constexpr std::array<std::array<uint8_t, 5>, 5> makeBarredSteps() {
    std::array<std::array<uint8_t, 5>, 5> barred{};
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            uint32_t bits = 0;
            for (uint32_t k = 0; k < kWalkOrder.size(); ++k) {
                const int32_t ox = kWalkOrder[k].x - dx;
                const int32_t oy = kWalkOrder[k].y - dy;
                const int32_t distance = (ox < 0 ? -ox : ox) + (oy < 0 ? -oy : oy);
                if (distance == 0 || (Branch && distance == 1)) {
                    bits |= 1u << k;
                }
            }
            barred[static_cast<std::size_t>(dy + 2)][static_cast<std::size_t>(dx + 2)] =
                static_cast<uint8_t>(bits);
        }
    }
    return barred;
}

template <bool Branch>
constexpr std::array<std::array<uint8_t, 5>, 5> kBarredSteps = makeBarredSteps<Branch>();

// The first neighbour of current in walk order that is set, not the
// previous point and (on a branch) not 4-connected to it; false when there
// is none. Inside the image one bit per neighbour is gathered and the first
// allowed one taken, without a branch per neighbour.
template <bool Branch>
[[gnu::always_inline]] inline bool nextStep(const SkeletonImage& image, PixelPoint current, PixelPoint previous, PixelPoint& next) {
    if (current.x >= 1 && current.y >= 1 && current.x < image.width - 1 && current.y < image.height - 1) {
        const auto w = static_cast<std::ptrdiff_t>(image.width);
        const uint8_t* p = &image.at(current);
        static_assert(kWalkOrder == std::array<PixelPoint, 8>{{{1, 0}, {0, -1}, {-1, 0}, {0, 1},
                                                                {1, -1}, {-1, -1}, {-1, 1}, {1, 1}}});
        const uint32_t set = static_cast<uint32_t>(p[1] != 0) | static_cast<uint32_t>(p[-w] != 0) << 1 |
                             static_cast<uint32_t>(p[-1] != 0) << 2 | static_cast<uint32_t>(p[w] != 0) << 3 |
                             static_cast<uint32_t>(p[-w + 1] != 0) << 4 |
                             static_cast<uint32_t>(p[-w - 1] != 0) << 5 |
                             static_cast<uint32_t>(p[w - 1] != 0) << 6 | static_cast<uint32_t>(p[w + 1] != 0) << 7;
        const int32_t dx = previous.x - current.x;
        const int32_t dy = previous.y - current.y;
        const uint32_t barred =
            dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2
                ? kBarredSteps<Branch>[static_cast<std::size_t>(dy + 2)][static_cast<std::size_t>(dx + 2)]
                : 0u;
        const uint32_t allowed = set & ~barred;
        if (allowed == 0) {
            return false;
        }
        const PixelPoint offset = kWalkOrder[static_cast<std::size_t>(__builtin_ctz(allowed))];
        next = {current.x + offset.x, current.y + offset.y};
        return true;
    }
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
        return true;
    }
    return false;
}

// The common walk of followRidge and followBranch. Returns false when a
// step finds no neighbour to go on with.
template <bool Branch>
bool walk(const SkeletonImage& skeleton, RidgePath& path, bool& reachedBifurcation) {
    reachedBifurcation = false;
    // A copy, and the walk's state in locals: the stores to the path could
    // otherwise alias them.
    const SkeletonImage image = skeleton;
    int32_t count = path.count;
    PixelPoint current = path.points[static_cast<std::size_t>(count - 1)];
    PixelPoint previous = path.points[static_cast<std::size_t>(count - 2)];
    for (;;) {
        PixelPoint next{};
        if (!nextStep<Branch>(image, current, previous, next)) {
            path.count = count;
            return false;
        }
        path.points[static_cast<std::size_t>(count)] = next;
        if (image.onBorder(next)) {
            path.count = count;
            return true;
        }
        ++count;
        const uint8_t value = image.at(next);
        if constexpr (Branch) {
            if (value == kLabelBifurcation) {
                reachedBifurcation = true;
                path.count = count;
                return true;
            }
        }
        if (value != kLabelRidge || count >= kFollowCapacity) {
            path.count = count;
            return true;
        }
        previous = current;
        current = next;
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
