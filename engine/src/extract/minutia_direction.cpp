/*
 * Measures the direction, in 128ths of a turn, of a ridge ending or bifurcation in the labelled
 * skeleton. measureDirection picks a routine by the pixel's label. Short traces from traceRidge
 * supply far points, vectorAngle turns offsets into bearings, and bifurcationDirection joins three
 * branch bearings. Traces set bit 7 on the pixels they pass so they do not walk back, and each
 * routine clears the marks it set before it returns.
 */
#include "extract/minutia_direction.h"

#include <cstdlib>

#include "geometry.h"

namespace brellin {

namespace {

bool isMarked(uint8_t value) { return (value & kVisitedMark) != 0; }

// The image is held by const reference, yet its pixels are written through at().
void mark(const SkeletonImage& image, PixelPoint p) {
    image.at(p) = static_cast<uint8_t>(image.at(p) | kVisitedMark);
}

void unmark(const SkeletonImage& image, PixelPoint p) {
    image.at(p) = static_cast<uint8_t>(image.at(p) & ~kVisitedMark);
}

// Distance on a circle of 128. For example, 10 and 120 give |d| = 110, which folds to 18.
int32_t circularDistance(int32_t a, int32_t b) {
    const int32_t d = std::abs(a - b);
    return d > 64 ? 128 - d : d;
}

// The ending stays marked while it is traced, so the walk cannot step back onto it.
int32_t endingDirection(const SkeletonImage& image, PixelPoint ending) {
    TracePoints points{};
    points[0] = ending;
    mark(image, ending);
    const int32_t n = traceRidge(image, points, 1);
    unmark(image, ending);
    if (n == 0) {
        return kNoDirection;
    }
    const PixelPoint far = points[static_cast<std::size_t>(n - 1)];
    // The bearing from the far point to the ending, turned half a turn, so it points from the
    // ending along its ridge.
    return (vectorAngle(ending.x - far.x, ending.y - far.y) + 64) % 128;
}

// Marks the centre and its first three set neighbours in ring order. Any other count gives
// kNoDirection. The marks on the other branches' first pixels keep each trace on its own branch.
int32_t branchingDirection(const SkeletonImage& image, PixelPoint centre) {
    std::array<PixelPoint, 4> marked{};
    int32_t markCount = 0;
    mark(image, centre);
    marked[static_cast<std::size_t>(markCount++)] = centre;
    for (const PixelPoint offset : kRingOrder) {
        const PixelPoint q{centre.x + offset.x, centre.y + offset.y};
        if (markCount == 4) {
            break;
        }
        if (image.contains(q) && image.at(q) != 0) {
            mark(image, q);
            marked[static_cast<std::size_t>(markCount++)] = q;
        }
    }
    int32_t result = kNoDirection;
    if (markCount == 4) {
        std::array<int32_t, 3> angles{};
        bool traced = true;
        TracePoints points{};
        for (std::size_t k = 0; k < 3 && traced; ++k) {
            points[0] = centre;
            points[1] = marked[k + 1];
            const int32_t n = traceRidge(image, points, 2);
            if (n == 0) {
                traced = false;
                break;
            }
            const PixelPoint far = points[static_cast<std::size_t>(n - 1)];
            angles[k] = vectorAngle(far.x - centre.x, far.y - centre.y);
        }
        if (traced) {
            result = bifurcationDirection(angles[0], angles[1], angles[2]);
        }
    }
    // Cleared on every path, including failed traces.
    for (int32_t k = 0; k < markCount; ++k) {
        unmark(image, marked[static_cast<std::size_t>(k)]);
    }
    return result;
}

}  // namespace

int32_t bifurcationDirection(int32_t a1, int32_t a2, int32_t a3) {
    const int32_t d12 = circularDistance(a1, a2);
    const int32_t d23 = circularDistance(a2, a3);
    const int32_t d13 = circularDistance(a1, a3);
    int32_t p = a1;
    int32_t q = a2;
    // A tie between distances favours (a3, a1), then (a2, a3), before the default pair.
    if (d13 <= d12 && d13 <= d23) {
        p = a3;
        q = a1;
    } else if (d23 <= d12 && d23 <= d13) {
        p = a2;
        q = a3;
    }
    const int32_t d = std::abs(p - q);
    if (d < 64) {
        return (p + q) / 2;
    }
    // The pair straddles 0, so half the wrapped gap is added to the angle of 64 or more. For
    // example, 120 and 10 give 9 + 120 = 129, which wraps to 1.
    int32_t result = (128 - d) / 2 + (p >= 64 ? p : q);
    if (result >= 128) {
        result -= 128;
    }
    return result;
}

int32_t vectorAngle(int32_t dx, int32_t dy) {
    int32_t a = std::abs(dx);
    int32_t b = std::abs(dy);
    // Halving both coordinates keeps their ratio roughly while bringing them within the table.
    while (a >= kVectorTableSize || b >= kVectorTableSize) {
        a >>= 1;
        b >>= 1;
    }
    int32_t e = arcTangentTable(a, b);
    if (dx < 0) {
        e = 64 - e;
    }
    if (dy < 0) {
        e = 128 - e;
    }
    // A first-quadrant 0 mirrored for dy < 0 yields 128, which is folded to 0.
    return e == 128 ? 0 : e;
}

// Points before index start are neither marked nor cleared here; the caller handles them.
int32_t traceRidge(const SkeletonImage& image, TracePoints& points, int32_t start) {
    if (start < 1 || start > 2 || !image.valid()) {
        return 0;
    }
    int32_t i = start;
    bool success = false;
    for (;;) {
        const PixelPoint current = points[static_cast<std::size_t>(i - 1)];
        bool stepped = false;
        bool leftImage = false;
        for (const PixelPoint offset : kRingOrder) {
            const PixelPoint q{current.x + offset.x, current.y + offset.y};
            // The first neighbour outside the image ends the trace. It counts as success only when
            // more than four points are held.
            if (!image.contains(q)) {
                leftImage = true;
                break;
            }
            const uint8_t value = image.at(q);
            // Empty and already marked pixels are passed over.
            if (value == 0 || isMarked(value)) {
                continue;
            }
            mark(image, q);
            points[static_cast<std::size_t>(i)] = q;
            ++i;
            stepped = true;
            break;
        }
        if (leftImage) {
            success = i > 4;
            break;
        }
        if (!stepped) {
            break;
        }
        const uint8_t label = image.at(points[static_cast<std::size_t>(i - 1)]) & ~kVisitedMark;
        // The trace stops with success after 14 points, within the 15-point capacity, or on
        // reaching any labelled point other than a plain ridge.
        if (i > 13 || label != kLabelRidge) {
            success = true;
            break;
        }
    }
    for (int32_t k = start; k < i; ++k) {
        unmark(image, points[static_cast<std::size_t>(k)]);
    }
    return success ? i : 0;
}

int32_t measureDirection(const SkeletonImage& image, int32_t x, int32_t y) {
    if (!image.valid() || !image.contains(x, y)) {
        return kNoDirection;
    }
    // A pixel still carrying a visited mark matches neither label.
    switch (image.at(x, y)) {
        case kLabelEnding:
            return endingDirection(image, {x, y});
        case kLabelBifurcation:
            return branchingDirection(image, {x, y});
        default:
            return kNoDirection;
    }
}

}  // namespace brellin
