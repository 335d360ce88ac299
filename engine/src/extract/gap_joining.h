// Bridging small gaps between two ridge endings that face each other.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "extract/skeleton_labels.h"

namespace brellin {

// Most endings considered around one ending (join candidates, or rivals
// when checking a partnership).
inline constexpr int32_t kGapCandidateLimit = 20;

// For every ending A of the window (rows outer, columns inner): look for an
// ending B within 10 pixels whose ridge points back at A's, that takes A as
// its own best partner and whose gap line is clear; draw the line, prune
// and relabel its box. Returns whether a gap was joined (else the image is
// as it was).
bool joinRidgeGaps(const SkeletonImage& image, PixelWindow window);

// True when A is the best partner of B among the endings within 20 pixels
// of B.
bool isMutualPartner(const SkeletonImage& image, PixelPoint a, PixelPoint b);

// True when the line from A to B crosses no ridge and passes no ridge other
// than A's and B's.
bool isGapClear(const SkeletonImage& image, PixelPoint a, PixelPoint b);

// Sets every pixel of the digital segment from A to B, ends included, to 1.
void drawSegment(const SkeletonImage& image, PixelPoint a, PixelPoint b);

// Calls visit(point) for every pixel of the digital segment between A and
// B, in walking order (the minor coordinate never decreases), ends included.
// Stops early when visit returns false; returns whether the walk completed.
template <typename Visit>
bool walkDigitalSegment(PixelPoint a, PixelPoint b, Visit&& visit) {
    const bool majorIsX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    auto major = [majorIsX](PixelPoint p) { return majorIsX ? p.x : p.y; };
    auto minor = [majorIsX](PixelPoint p) { return majorIsX ? p.y : p.x; };
    const int32_t dMajor = std::abs(major(b) - major(a));
    const int32_t dMinor = std::abs(minor(b) - minor(a));
    const PixelPoint p = major(a) <= major(b) ? a : b;
    const PixelPoint q = major(a) <= major(b) ? b : a;
    PixelPoint at = p;
    int32_t majorStep = 1;
    if (minor(q) < minor(p)) {
        at = q;
        majorStep = -1;
    }
    const int32_t minorStep = dMinor == 0 ? 0 : 1;
    int32_t e = 2 * dMinor - dMajor;
    if (!visit(at)) {
        return false;
    }
    for (int32_t k = 0; k < dMajor; ++k) {
        int32_t& ma = majorIsX ? at.x : at.y;
        int32_t& mi = majorIsX ? at.y : at.x;
        ma += majorStep;
        if (e >= 0) {
            mi += minorStep;
            e += 2 * (dMinor - dMajor);
        } else {
            e += 2 * dMinor;
        }
        if (!visit(at)) {
            return false;
        }
    }
    return true;
}

}  // namespace brellin
