#include "extract/spur_removal.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#define BRELLIN_SPURS_SSE2 1
#endif

namespace brellin {

uint8_t downgradedLabel(uint8_t label) {
    switch (label) {
        case kLabelEnding:
            return kLabelNone;
        case kLabelBifurcation:
            return kLabelRidge;
        case kLabelCrossing:
            return kLabelBifurcation;
        default:
            return label;
    }
}

namespace {

// Walks from the ending; returns the point count c of the walk.
int32_t walkSpur(const SkeletonImage& image, PixelPoint ending, int32_t stepLimit,
                 std::array<PixelPoint, kSpurWalkCapacity>& path) {
    path[0] = ending;
    path[1] = ending;
    int32_t c = 2;
    for (int32_t j = 0; j < stepLimit; ++j) {
        const PixelPoint current = path[static_cast<std::size_t>(j + 1)];
        const PixelPoint previous = path[static_cast<std::size_t>(j)];
        bool found = false;
        for (const PixelPoint offset : kWalkOrder) {
            const PixelPoint q{current.x + offset.x, current.y + offset.y};
            if (!image.contains(q) || image.at(q) == 0 || q == previous) {
                continue;
            }
            path[static_cast<std::size_t>(j + 2)] = q;
            found = true;
            break;
        }
        if (!found) {
            return c - 1;
        }
        if (image.at(path[static_cast<std::size_t>(j + 2)]) >= 2) {
            return c;
        }
        ++c;
    }
    return stepLimit + 2;
}

// Whether the window holds an ending; read row by row, sixteen pixels at a
// time where they lie in the buffer.
bool holdsEnding(const SkeletonImage& image, const PixelWindow& w) {
    for (int32_t y = w.y0; y < w.y1; ++y) {
        int32_t x = w.x0;
#if defined(BRELLIN_SPURS_SSE2)
        const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
        for (; x < w.x1 && rowStart + static_cast<std::size_t>(x) + 16 <= image.pixels.size(); x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&image.at(x, y)));
            uint32_t bits = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(kLabelEnding))));
            if (w.x1 - x < 16) {
                bits &= (1u << (w.x1 - x)) - 1u;
            }
            if (bits != 0) {
                return true;
            }
        }
#endif
        for (; x < w.x1; ++x) {
            if (image.at(x, y) == kLabelEnding) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool removeSpurs(const SkeletonImage& image, PixelWindow window, int32_t stepLimit,
                 int32_t deletionBound) {
    if (!image.valid()) {
        return false;
    }
    stepLimit = std::clamp(stepLimit, 0, kSpurWalkCapacity - 2);
    // A walk still going after step j returns at least j + 1, so once that
    // reaches the deletion bound nothing is erased whatever comes next: the
    // walk stops there (and then returns at least the bound).
    stepLimit = std::min(stepLimit, std::max(deletionBound - 1, 0));
    const PixelWindow w = innerWindow(image, window);
    std::array<PixelPoint, kSpurWalkCapacity> path{};
    bool cut = false;
    const auto visit = [&](int32_t x, int32_t y) {
        const int32_t c = walkSpur(image, {x, y}, stepLimit, path);
        if (c >= deletionBound) {
            return;
        }
        cut = true;
        uint8_t& stop = image.at(path[static_cast<std::size_t>(c)]);
        stop = downgradedLabel(stop);
        for (int32_t k = 1; k < c; ++k) {
            image.at(path[static_cast<std::size_t>(k)]) = kLabelNone;
        }
    };
    if (fitsLabelMask(image, w)) {
        // The endings in column order, read again after each visit (a visit
        // erases and relabels pixels), each taken after the one before.
        int32_t at = -1;
        for (;;) {
            uint64_t endings = columnOrder(labelMask(image, w, kLabelEnding));
            if (at >= 0) {
                endings &= at >= 63 ? 0 : ~((uint64_t{2} << at) - 1);
            }
            if (endings == 0) {
                return cut;
            }
            at = std::countr_zero(endings);
            visit(w.x0 + at / 8, w.y0 + at % 8);
        }
    }
    if (!holdsEnding(image, w)) {
        return false;
    }
    for (int32_t x = w.x0; x < w.x1; ++x) {
        for (int32_t y = w.y0; y < w.y1; ++y) {
            if (image.at(x, y) == kLabelEnding) {
                visit(x, y);
            }
        }
    }
    return cut;
}

}  // namespace brellin
