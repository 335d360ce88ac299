/*
 * Labels ridge pixels of a skeleton window by the number of bit-0 changes round their eight
 * neighbours, and reads small windows of those labels as 64-bit sets. labelSkeleton clips the
 * window with labelSpan and, where SSE2 is built in, first tries the row-by-row vector labelling,
 * which leaves the image untouched when it cannot label exactly. Otherwise it scans column by
 * column in place through kRingLabels. labelMask and columnOrder give a window of at most 8 x 8 as
 * a bit set in row or column order.
 */
#include "extract/skeleton_labels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#define BRELLIN_LABELS_SSE2 1
#include "extract/byte_lanes_sse2.h"
#include "extract/skeleton_label_rows.h"
#include "extract/skeleton_labels_avx2.h"
#endif

namespace brellin {

// The exclusive ends stop at width - 1, so a 10-wide window 0 .. 10 becomes 1 .. 9 (columns 1 ..
// 8).
PixelWindow innerWindow(const SkeletonImage& image, PixelWindow window) {
    return {std::max(window.x0, 1), std::max(window.y0, 1), std::min(window.x1, image.width - 1),
            std::min(window.y1, image.height - 1)};
}

bool fitsLabelMask(const SkeletonImage& image, const PixelWindow& window) {
    // A width of 8 or less keeps each row in one byte of the mask; the last test keeps the 16-byte
    // read of the last row inside the buffer.
    return image.valid() && window.x0 >= 0 && window.y0 >= 0 && window.x0 < window.x1 &&
           window.y0 < window.y1 && window.x1 - window.x0 <= 8 && window.y1 - window.y0 <= 8 &&
           window.x1 <= image.width && window.y1 <= image.height &&
           static_cast<std::size_t>(window.y1 - 1) * static_cast<std::size_t>(image.width) +
                   static_cast<std::size_t>(window.x0) + 16 <=
               image.pixels.size();
}

uint64_t labelMask(const SkeletonImage& image, const PixelWindow& window, uint8_t label) {
    // Low (x1 - x0) bits set, e.g. 0b111 for a 3-wide window; drops the compared bytes past the
    // window.
    const uint32_t columns = (1u << (window.x1 - window.x0)) - 1u;
    uint64_t bits = 0;
    for (int32_t y = window.y0; y < window.y1; ++y) {
        const uint8_t* row = &image.at(window.x0, y);
#if defined(BRELLIN_LABELS_SSE2)
        const uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), _mm_set1_epi8(static_cast<char>(label)))));
#else
        uint32_t found = 0;
        for (int32_t k = 0; k < 8; ++k) {
            found |= (row[k] == label ? 1u : 0u) << k;
        }
#endif
        // Row y - y0 fills byte y - y0 of the result.
        bits |= static_cast<uint64_t>(found & columns) << (8 * (y - window.y0));
    }
    return bits;
}

uint64_t columnOrder(uint64_t rowOrderBits) {
    uint64_t bits = 0;
    while (rowOrderBits != 0) {
        const int32_t k = std::countr_zero(rowOrderBits);
        // Clears the lowest set bit, so each bit is moved once.
        rowOrderBits &= rowOrderBits - 1;
        // Row k / 8 and column k % 8 swap; e.g. k = 10 (row 1, column 2) becomes bit 17.
        bits |= uint64_t{1} << ((k % 8) * 8 + k / 8);
    }
    return bits;
}

namespace {

// Label of a ridge pixel by its ring: bit k of the index is bit 0 of the
// k-th neighbour in ring order (E, NE, N, NW, W, SW, S, SE); the label
// follows the number of changes going round and back to E.
constexpr std::array<uint8_t, 256> makeRingLabels() {
    // A closed ring only has even counts; zero changes (uniform ring) gives kLabelNone.
    constexpr std::array<uint8_t, 9> byChanges{
        kLabelNone, 0, kLabelEnding, 0, kLabelRidge, 0, kLabelBifurcation, 0, kLabelCrossing};
    std::array<uint8_t, 256> labels{};
    for (uint32_t ring = 0; ring < 256; ++ring) {
        uint32_t changes = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            // The (k + 1) % 8 wraps SE back to E.
            changes += ((ring >> k) & 1u) != ((ring >> ((k + 1) % 8)) & 1u) ? 1u : 0u;
        }
        labels[ring] = byChanges[changes];
    }
    return labels;
}

constexpr std::array<uint8_t, 256> kRingLabels = makeRingLabels();

}  // namespace

bool labelSkeleton(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return labelSkeleton(image, x0, y0, x1, y1, nullptr);
}

bool labelSkeleton(const SkeletonImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   std::vector<uint8_t>* scratch) {
    if (!image.valid()) {
        return false;
    }
    const auto [firstColumn, lastColumn, firstRow, lastRow] = labelSpan(image, x0, y0, x1, y1);
    // Clipping can empty the window; nothing is written then.
    if (firstColumn > lastColumn || firstRow > lastRow) {
        return false;
    }
#if defined(BRELLIN_LABELS_SSE2)
    // Either stretch width labels the same (and fails the same way); 32
    // where those reads stay inside the buffer.
    const bool rowByRow =
        avx2Available() && labelReadsFit(image, lastColumn, lastRow, 32)
            ? labelFromUnchangedBitsAvx2(image, firstColumn, lastColumn, firstRow, lastRow, scratch)
            : labelFromUnchangedBits<Sse2Lanes>(image, firstColumn, lastColumn, firstRow, lastRow,
                                                     scratch);
    if (rowByRow) {
        return true;
    }
#else
    static_cast<void>(scratch);
#endif
    const auto w = static_cast<std::ptrdiff_t>(image.width);
    // In place, N, NW, W and SW are already relabelled when read; only their bit 0 is used.
    for (int32_t x = firstColumn; x <= lastColumn; ++x) {
        for (int32_t y = firstRow; y <= lastRow; ++y) {
            uint8_t* p = &image.at(x, y);
            if (*p == 0) {
                continue;
            }
            const uint8_t* above = p - w;
            const uint8_t* below = p + w;
            const uint32_t ring = (p[1] & 1u) | (above[1] & 1u) << 1 | (above[0] & 1u) << 2 |
                                  (above[-1] & 1u) << 3 | (p[-1] & 1u) << 4 |
                                  (below[-1] & 1u) << 5 | (below[0] & 1u) << 6 |
                                  (below[1] & 1u) << 7;
            *p = kRingLabels[ring];
        }
    }
    // The in-place scan cannot tell whether every pixel ended settled.
    return false;
}

}  // namespace brellin
