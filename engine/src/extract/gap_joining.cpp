#include "extract/gap_joining.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#define BRELLIN_ENDINGS_SSE2 1
#endif

#include "extract/ridge_following.h"
#include "extract/thinning.h"

namespace brellin {

namespace {

// Endings (other than `centre`) in the square of the given radius round it,
// kept 8 pixels off the image edge, both bounds included; scanned row by
// row, left to right, at most kGapCandidateLimit.
struct EndingList {
    std::array<PixelPoint, kGapCandidateLimit> points{};
    int32_t count = 0;
};

void collectEndings(const SkeletonImage& image, PixelPoint centre, int32_t radius,
                    EndingList& list) {
    list.count = 0;
    const int32_t x0 = std::max(8, centre.x - radius);
    const int32_t x1 = std::min(image.width - 9, centre.x + radius);
    const int32_t y0 = std::max(8, centre.y - radius);
    const int32_t y1 = std::min(image.height - 9, centre.y + radius);
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t x = x0;
#if defined(BRELLIN_ENDINGS_SSE2)
        // Sixteen pixels at a time while they stay inside the buffer: the
        // endings' bits, in order, the centre's and those past x1 left out.
        const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        for (; x <= x1 && rowStart + static_cast<std::size_t>(x) + 16 <= image.pixels.size(); x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&image.at(x, y)));
            uint32_t bits = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(kLabelEnding))));
            if (x1 - x < 15) {
                bits &= (2u << (x1 - x)) - 1u;
            }
            if (y == centre.y && centre.x >= x && centre.x < x + 16) {
                bits &= ~(1u << (centre.x - x));
            }
            while (bits != 0) {
                const int32_t k = std::countr_zero(bits);
                bits &= bits - 1;
                list.points[static_cast<std::size_t>(list.count)] = {x + k, y};
                if (++list.count == kGapCandidateLimit) {
                    return;
                }
            }
        }
#endif
        for (; x <= x1; ++x) {
            if (image.at(x, y) != kLabelEnding || PixelPoint{x, y} == centre) {
                continue;
            }
            list.points[static_cast<std::size_t>(list.count)] = {x, y};
            if (++list.count == kGapCandidateLimit) {
                return;
            }
        }
    }
}

// Direction of the ridge that starts at the ending, when it can be followed.
bool endingDirection(const SkeletonImage& image, PixelPoint ending, RidgePath& path,
                     int32_t& direction) {
    if (followRidge(image, ending, path) == 0) {
        return false;
    }
    direction = followedRidgeDirection(path);
    return true;
}

// Two ridge directions (degrees) that point at each other within tolerance.
bool facing(int32_t d1, int32_t d2, int32_t tolerance) {
    return std::abs(180 - std::abs(d1 - d2)) < tolerance;
}

// isMutualPartner with B's ridge direction already known (dB); when knownA
// is given it is A's ridge direction, which the rivals' loop then takes
// instead of following A's ridge again (the image is the same).
bool mutualPartner(const SkeletonImage& image, PixelPoint a, PixelPoint b, int32_t dB,
                   const int32_t* knownA) {
    RidgePath path;
    const int32_t g = degreeAngle(a, b);
    if (std::abs(g - dB) > 60) {
        return false;
    }
    EndingList rivals;
    collectEndings(image, b, 20, rivals);
    int32_t best = 800;
    bool found = false;
    PixelPoint partner{};
    for (int32_t k = 0; k < rivals.count; ++k) {
        const PixelPoint e = rivals.points[static_cast<std::size_t>(k)];
        const int32_t d = squaredDistance(e, b);
        if (d >= best) {
            continue;  // never nearer than the best so far: its ridge need not be followed
        }
        int32_t dE = 0;
        if (knownA != nullptr && e == a) {
            dE = *knownA;
        } else if (!endingDirection(image, e, path, dE)) {
            continue;
        }
        if (facing(dE, dB, 60) && std::abs(std::abs(degreeAngle(b, e)) - std::abs(dE)) < 60) {
            best = d;
            partner = e;
            found = true;
        }
    }
    return found && partner == a;
}

}  // namespace

bool isMutualPartner(const SkeletonImage& image, PixelPoint a, PixelPoint b) {
    RidgePath path;
    int32_t dB = 0;
    if (!endingDirection(image, b, path, dB)) {
        return false;
    }
    return mutualPartner(image, a, b, dB, nullptr);
}

bool isGapClear(const SkeletonImage& image, PixelPoint a, PixelPoint b) {
    if (a.x == b.x || a.y == b.y) {
        // Straight along a column or a row: only the line itself counts.
        const PixelPoint step{a.x == b.x ? 0 : (b.x > a.x ? 1 : -1),
                              a.y == b.y ? 0 : (b.y > a.y ? 1 : -1)};
        for (PixelPoint p{a.x + step.x, a.y + step.y}; p != b; p = {p.x + step.x, p.y + step.y}) {
            if (!image.contains(p) || image.at(p) != 0) {
                return false;
            }
        }
        return true;
    }
    bool first = true;
    return walkDigitalSegment(a, b, [&](PixelPoint p) {
        if (first) {
            first = false;
            return true;
        }
        if (!image.contains(p)) {
            return false;
        }
        if (image.at(p) != 0) {
            return p == a || p == b;
        }
        bool touchesRidge = false;
        bool touchesEnd = false;
        for (const PixelPoint offset : kRingOrder) {
            const PixelPoint q{p.x + offset.x, p.y + offset.y};
            if (!image.contains(q) || image.at(q) == 0) {
                continue;
            }
            touchesRidge = true;
            touchesEnd = touchesEnd || q == a || q == b;
        }
        return !touchesRidge || touchesEnd;
    });
}

void drawSegment(const SkeletonImage& image, PixelPoint a, PixelPoint b) {
    if (a.x == b.x) {
        for (int32_t y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
            if (image.contains(a.x, y)) {
                image.at(a.x, y) = kLabelRidge;
            }
        }
        return;
    }
    walkDigitalSegment(a, b, [&](PixelPoint p) {
        if (image.contains(p)) {
            image.at(p) = kLabelRidge;
        }
        return true;
    });
}

bool joinRidgeGaps(const SkeletonImage& image, PixelWindow window) {
    if (!image.valid()) {
        return false;
    }
    const PixelWindow w = innerWindow(image, window);
    EndingList candidates;
    std::array<int32_t, kGapCandidateLimit> distances{};
    RidgePath path;
    bool joined = false;
    const auto visit = [&](int32_t x, int32_t y) {
        const PixelPoint a{x, y};
        collectEndings(image, a, 10, candidates);
        const int32_t n = candidates.count;
        if (n == 0) {
            return;
        }
        for (int32_t k = 0; k < n; ++k) {
            distances[static_cast<std::size_t>(k)] =
                squaredDistance(a, candidates.points[static_cast<std::size_t>(k)]);
        }
        // Nearest first: every later, strictly nearer candidate is
        // exchanged into place i.
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            for (std::size_t j = i + 1; j < static_cast<std::size_t>(n); ++j) {
                if (distances[j] < distances[i]) {
                    std::swap(distances[i], distances[j]);
                    std::swap(candidates.points[i], candidates.points[j]);
                }
            }
        }
        int32_t dA = 0;
        if (!endingDirection(image, a, path, dA)) {
            return;
        }
        for (int32_t k = 0; k < n; ++k) {
            const PixelPoint b = candidates.points[static_cast<std::size_t>(k)];
            int32_t dB = 0;
            if (!endingDirection(image, b, path, dB)) {
                continue;
            }
            if (!facing(dA, dB, 45) || !mutualPartner(image, a, b, dB, &dA) ||
                !isGapClear(image, a, b)) {
                continue;
            }
            joined = true;
            drawSegment(image, a, b);
            image.at(a) = kLabelRidge;
            image.at(b) = kLabelRidge;
            const int32_t bx0 = std::min(a.x, b.x);
            const int32_t by0 = std::min(a.y, b.y);
            const int32_t bx1 = std::max(a.x, b.x);
            const int32_t by1 = std::max(a.y, b.y);
            pruneSkeleton(image.width, image.height, bx0, by0, bx1, by1, image.pixels);
            labelSkeleton(image, bx0, by0, bx1, by1);
            break;
        }
    };
    if (fitsLabelMask(image, w)) {
        // The endings row by row, read again after each visit (a visit may
        // join and relabel), each taken after the one before.
        int32_t at = -1;
        for (;;) {
            uint64_t endings = labelMask(image, w, kLabelEnding);
            if (at >= 0) {
                endings &= at >= 63 ? 0 : ~((uint64_t{2} << at) - 1);
            }
            if (endings == 0) {
                return joined;
            }
            at = std::countr_zero(endings);
            visit(w.x0 + at % 8, w.y0 + at / 8);
        }
    }
    for (int32_t y = w.y0; y < w.y1; ++y) {
        for (int32_t x = w.x0; x < w.x1; ++x) {
            if (image.at(x, y) == kLabelEnding) {
                visit(x, y);
            }
        }
    }
    return joined;
}

}  // namespace brellin
