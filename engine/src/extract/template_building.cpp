/*
 * Turns a labelled skeleton into a template. collectCandidates scans the padded image for ending
 * and bifurcation labels, drops those near background blocks, those running across their block's
 * orientation and those too close to candidates already accepted, and stores centre-relative
 * coordinates with squared distances. selectCandidates keeps the `limit` nearest and reorders them
 * by x, and buildTemplate hands the survivors to encodeTemplate. Direction classes are one byte
 * per 8 x 8 block, stored row by row.
 */
#include "extract/template_building.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#define BRELLIN_CANDIDATES_SSE2 1
#endif

#include "extract/minutia_direction.h"
#include "extract/skeleton_labels.h"

namespace brellin {

namespace {

// Class meaning background; blockClass also returns it for blocks off the grid or past the end of
// the span.
constexpr uint8_t kBackgroundClass = 8;

// Direction class of block (row, column); background outside the grid.
uint8_t blockClass(const EngineSession& session, std::span<const uint8_t> classes, int32_t row,
                   int32_t column) {
    if (row < 0 || column < 0 || row >= session.blockRows || column >= session.blockColumns) {
        return kBackgroundClass;
    }
    const std::size_t i = static_cast<std::size_t>(row) *
                              static_cast<std::size_t>(session.blockColumns) +
                          static_cast<std::size_t>(column);
    // A span shorter than the grid reads as background beyond its end.
    return i < classes.size() ? classes[i] : kBackgroundClass;
}

// True when a pixel of the 15 x 15 window round (x, y), within the image,
// lies in a background block.
bool nearBackground(const EngineSession& session, std::span<const uint8_t> classes, int32_t x,
                    int32_t y) {
    // Blocks covering rows y - 7 .. y + 7 and columns x - 7 .. x + 7, clipped to the padded image;
    // for example, y = 20 gives rows 13 .. 27, that is, block rows 1 .. 3.
    const int32_t r0 = std::max(y - 7, 0) / 8;
    const int32_t r1 = std::min(y + 7, session.paddedHeight - 1) / 8;
    const int32_t c0 = std::max(x - 7, 0) / 8;
    const int32_t c1 = std::min(x + 7, session.paddedWidth - 1) / 8;
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            if (blockClass(session, classes, r, c) == kBackgroundClass) {
                return true;
            }
        }
    }
    return false;
}

// True when the minutia runs across its block's ridge orientation.
bool againstOrientation(int32_t direction, uint8_t blockClassValue) {
    // The direction is folded modulo 64 into eight sectors of 8. For example, direction 100 gives
    // 36 and sector 4; against class 1 that is a difference of 3, so the point is rejected.
    const int32_t sector = (direction % 64) / 8;
    const int32_t difference = std::abs(sector - static_cast<int32_t>(blockClassValue));
    return difference >= 3 && difference <= 5;
}

// Checked against the candidates accepted so far, in centre-relative coordinates. One of them
// within 8 across and 5 down rejects at once; otherwise the point is rejected with two within 10
// on both axes, or three within 20.
bool crowded(const MinutiaCandidates& candidates, int32_t x, int32_t y) {
    int32_t near10 = 0;
    int32_t near20 = 0;
    for (int32_t k = 0; k < candidates.count; ++k) {
        const Minutia& m = candidates.minutiae[static_cast<std::size_t>(k)];
        const int32_t dx = std::abs(m.x - x);
        const int32_t dy = std::abs(m.y - y);
        if (dx < 8 && dy < 5) {
            return true;
        }
        near10 += (dx < 10 && dy < 10) ? 1 : 0;
        near20 += (dx < 20 && dy < 20) ? 1 : 0;
    }
    return near10 >= 2 || near20 >= 3;
}

// The Shell sort of selection: gap n / 2, halved; within a pass each
// element sinks back by gap while strictly out of order.
template <typename OutOfOrder>
void shellSort(MinutiaCandidates& candidates, int32_t n, OutOfOrder outOfOrder) {
    for (int32_t gap = n / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < n; ++i) {
            // Both arrays are swapped together so that each distance stays paired with its
            // minutia.
            for (int32_t j = i - gap; j >= 0 && outOfOrder(j, j + gap); j -= gap) {
                const auto a = static_cast<std::size_t>(j);
                const auto b = static_cast<std::size_t>(j + gap);
                std::swap(candidates.minutiae[a], candidates.minutiae[b]);
                std::swap(candidates.distances[a], candidates.distances[b]);
            }
        }
    }
}

}  // namespace

void collectCandidates(const EngineSession& session, std::span<uint8_t> labelledSkeleton,
                       std::span<const uint8_t> directionClasses, MinutiaCandidates& candidates) {
    // Reset first, so an invalid image leaves no candidates.
    candidates.count = 0;
    const SkeletonImage image{session.paddedWidth, session.paddedHeight, labelledSkeleton};
    if (!image.valid()) {
        return;
    }
    const int32_t centreX = session.width / 2;
    const int32_t centreY = session.height / 2;
    const auto consider = [&](int32_t column, int32_t row) {
        const uint8_t label = image.at(column, row);
        if (label != kLabelEnding && label != kLabelBifurcation) {
            return;
        }
        // Cheap tests come first; measureDirection runs only for points that pass them.
        if (nearBackground(session, directionClasses, column, row) ||
            candidates.count >= kCandidateCapacity) {
            return;
        }
        const int32_t direction = measureDirection(image, column, row);
        if (direction < 0 || direction > 127) {
            return;
        }
        // Coordinates are taken relative to the centre of the unpadded image, after the margins
        // are removed.
        const int32_t x = column - session.leftMargin - centreX;
        const int32_t y = row - session.topMargin - centreY;
        if (againstOrientation(direction,
                               blockClass(session, directionClasses, row / 8, column / 8)) ||
            crowded(candidates, x, y)) {
            return;
        }
        const auto k = static_cast<std::size_t>(candidates.count);
        // The last field is true for an ending and false for a bifurcation.
        candidates.minutiae[k] = Minutia{x, y, direction, label != kLabelBifurcation};
        candidates.distances[k] = x * x + y * y;
        ++candidates.count;
    };
    // Rows and columns from 9 to size - 10 keep a 9-pixel border round the scan.
    const int32_t lastColumn = image.width - 10;
    for (int32_t row = 9; row <= image.height - 10; ++row) {
        int32_t column = 9;
#if defined(BRELLIN_CANDIDATES_SSE2)
        // Sixteen pixels at a time: the bits of the endings and
        // bifurcations, taken in order; after each one looked at the bits
        // are read again (measuring marks and unmarks pixels).
        const auto endsOrForks = [&](int32_t from) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&image.at(from, row)));
            return static_cast<uint32_t>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(kLabelEnding)),
                             _mm_cmpeq_epi8(v, _mm_set1_epi8(kLabelBifurcation)))));
        };
        // A stretch is taken only while its last lane is at most lastColumn, so every load stays
        // inside the row; the leftover columns go to the loop below.
        for (; column + 16 <= lastColumn + 1; column += 16) {
            uint32_t bits = endsOrForks(column);
            while (bits != 0) {
                const int32_t k = std::countr_zero(bits);
                consider(column + k, row);
                // Bits up to k are masked off after re-reading. For example, k = 3 gives ~((2 <<
                // 3) - 1) = ~15, which clears bits 0 .. 3.
                bits = endsOrForks(column) & ~((2u << k) - 1u);
            }
        }
#endif
        for (; column <= lastColumn; ++column) {
            consider(column, row);
        }
    }
}

void selectCandidates(MinutiaCandidates& candidates, int32_t limit) {
    // Swapping while the earlier entry is farther yields ascending distance, so the nearest
    // entries come first.
    shellSort(candidates, candidates.count, [&](int32_t a, int32_t b) {
        return candidates.distances[static_cast<std::size_t>(a)] >
               candidates.distances[static_cast<std::size_t>(b)];
    });
    // A negative limit keeps none; a limit above count keeps all.
    candidates.count = std::clamp(limit, 0, candidates.count);
    // Swapping while the earlier x is smaller yields descending x.
    shellSort(candidates, candidates.count, [&](int32_t a, int32_t b) {
        return candidates.minutiae[static_cast<std::size_t>(a)].x <
               candidates.minutiae[static_cast<std::size_t>(b)].x;
    });
}

void buildTemplate(const EngineSession& session, std::span<uint8_t> labelledSkeleton,
                   std::span<const uint8_t> directionClasses, std::span<uint8_t> workRecord) {
    MinutiaCandidates candidates;
    collectCandidates(session, labelledSkeleton, directionClasses, candidates);
    selectCandidates(candidates, session.minutiaLimit);
    encodeTemplate(workRecord, session.templateSize, session.width / 2, session.height / 2,
                   candidates.view());
}

}  // namespace brellin
