#include "extract/skeleton_labels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#define BRELLIN_LABELS_SSE2 1
#endif

namespace brellin {

PixelWindow innerWindow(const SkeletonImage& image, PixelWindow window) {
    return {std::max(window.x0, 1), std::max(window.y0, 1), std::min(window.x1, image.width - 1),
            std::min(window.y1, image.height - 1)};
}

bool fitsLabelMask(const SkeletonImage& image, const PixelWindow& window) {
    return image.valid() && window.x0 >= 0 && window.y0 >= 0 && window.x0 < window.x1 &&
           window.y0 < window.y1 && window.x1 - window.x0 <= 8 && window.y1 - window.y0 <= 8 &&
           window.x1 <= image.width && window.y1 <= image.height &&
           static_cast<std::size_t>(window.y1 - 1) * static_cast<std::size_t>(image.width) +
                   static_cast<std::size_t>(window.x0) + 16 <=
               image.pixels.size();
}

uint64_t labelMask(const SkeletonImage& image, const PixelWindow& window, uint8_t label) {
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
        bits |= static_cast<uint64_t>(found & columns) << (8 * (y - window.y0));
    }
    return bits;
}

uint64_t columnOrder(uint64_t rowOrderBits) {
    uint64_t bits = 0;
    while (rowOrderBits != 0) {
        const int32_t k = std::countr_zero(rowOrderBits);
        rowOrderBits &= rowOrderBits - 1;
        bits |= uint64_t{1} << ((k % 8) * 8 + k / 8);
    }
    return bits;
}

namespace {

// Label of a ridge pixel by its ring: bit k of the index is bit 0 of the
// k-th neighbour in ring order (E, NE, N, NW, W, SW, S, SE); the label
// follows the number of changes going round and back to E.
constexpr std::array<uint8_t, 256> makeRingLabels() {
    constexpr std::array<uint8_t, 9> byChanges{
        kLabelNone, 0, kLabelEnding, 0, kLabelRidge, 0, kLabelBifurcation, 0, kLabelCrossing};
    std::array<uint8_t, 256> labels{};
    for (uint32_t ring = 0; ring < 256; ++ring) {
        uint32_t changes = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            changes += ((ring >> k) & 1u) != ((ring >> ((k + 1) % 8)) & 1u) ? 1u : 0u;
        }
        labels[ring] = byChanges[changes];
    }
    return labels;
}

constexpr std::array<uint8_t, 256> kRingLabels = makeRingLabels();

#if defined(BRELLIN_LABELS_SSE2)
// Labelling sixteen pixels at a time, row by row, gives the same labels as
// the column-by-column scan in place whenever no labelled pixel changes its
// bit 0 while it has a non-zero neighbour: every labelled pixel then reads
// the same neighbour bits whichever of its neighbours were labelled before
// it (a pixel whose bit 0 changes is read by no labelled pixel). Every label
// is odd except kLabelNone, so a label changes bit 0 exactly when bit 0 was
// 1 and the ring is uniform, or bit 0 was 0 and the ring is not.
//
// Check tells whether that holds for the window (rows firstRow .. lastRow,
// columns firstColumn .. lastColumn), writing nothing; Label labels the
// window in place. CheckAndLabel does both in one pass for a window of at
// most kSavedRows x kSavedColumns pixels: the pixels are labelled as the
// check goes, their old values kept in `saved`; at the first failing pixel
// everything written is put back and false returned. Up to that pixel
// every labelled pixel's neighbours have kept their bit 0 (a neighbour
// whose bit 0 changed would have had this non-zero pixel next to it and
// failed), so the check reads the same bits as on the untouched window;
// an even non-zero pixel (whose label, 0, would hide that it is non-zero)
// also fails it.
enum class LabelPass { Check, Label, CheckAndLabel };

constexpr int32_t kSavedRows = 64;
constexpr int32_t kSavedColumns = 64;
using SavedWindow = std::array<uint8_t, kSavedRows * kSavedColumns>;

// Bytes per row of the saved copy of a window `columns` wide: whole
// stretches of 16.
std::size_t savedStride(int32_t columns) {
    return (static_cast<std::size_t>(columns) + 15) / 16 * 16;
}

// `saved` (CheckAndLabel only) holds savedStride(columns) bytes per row of
// the window.
template <LabelPass kPass>
bool labelRows(const SkeletonImage& image, int32_t firstColumn, int32_t lastColumn,
               int32_t firstRow, int32_t lastRow, uint8_t* saved = nullptr) {
    constexpr bool kCheck = kPass != LabelPass::Label;
    constexpr bool kWrite = kPass != LabelPass::Check;
    const auto w = static_cast<std::ptrdiff_t>(image.width);
    const int32_t columns = lastColumn - firstColumn + 1;
    const std::size_t stride = savedStride(columns);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i m55 = _mm_set1_epi8(0x55);
    const __m128i m33 = _mm_set1_epi8(0x33);
    const __m128i m0f = _mm_set1_epi8(0x0F);
    const __m128i m7f = _mm_set1_epi8(0x7F);
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    // Puts back every stretch written so far (CheckAndLabel only).
    const auto restore = [&](int32_t y, int32_t x) {
        for (int32_t ry = firstRow; ry <= y; ++ry) {
            const int32_t end = ry < y ? columns : x;
            for (int32_t rx = 0; rx < end; rx += 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&image.at(firstColumn + rx, ry)),
                                 load(saved + static_cast<std::size_t>(ry - firstRow) * stride +
                                      static_cast<std::size_t>(rx)));
            }
        }
    };
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        uint8_t* row = &image.at(firstColumn, y);
        // When labelling, W of the first lane comes from the stretch before
        // as it was (its bit 0 is the one its label has, where that is
        // read), not read back from the bytes just stored.
        __m128i previous = zero;
        for (int32_t x = 0; x < columns; x += 16) {
            uint8_t* p = row + x;
            const __m128i centre = load(p);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(centre, zero)) == 0xFFFF) {
                // No pixel to label: nothing to check or write (the copy
                // kept for putting back still gets it).
                if constexpr (kCheck && kWrite) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(saved + static_cast<std::size_t>(y - firstRow) * stride +
                                                               static_cast<std::size_t>(x)),
                                     centre);
                }
                previous = centre;
                continue;
            }
            const __m128i e = load(p + 1);
            const __m128i ne = load(p - w + 1);
            const __m128i n = load(p - w);
            const __m128i nw = load(p - w - 1);
            const __m128i wv = !kWrite || x == 0
                                   ? load(p - 1)
                                   : _mm_or_si128(_mm_slli_si128(centre, 1), _mm_srli_si128(previous, 15));
            previous = centre;
            const __m128i sw = load(p + w - 1);
            const __m128i s = load(p + w);
            const __m128i se = load(p + w + 1);
            // Ring bits in bytes: each bit is 0 or 1, so 16-bit shifts by
            // up to 7 keep it in its byte.
            const __m128i eBit = _mm_and_si128(e, one);
            __m128i ring = eBit;
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(ne, one), 1));
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(n, one), 2));
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(nw, one), 3));
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(wv, one), 4));
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(sw, one), 5));
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(s, one), 6));
            ring = _mm_or_si128(ring, _mm_slli_epi16(_mm_and_si128(se, one), 7));
            const __m128i inside =
                _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(std::min(columns - x, 16))));
            const __m128i labelled = _mm_andnot_si128(_mm_cmpeq_epi8(centre, zero), inside);
            if constexpr (kCheck) {
                const __m128i uniform =
                    _mm_or_si128(_mm_cmpeq_epi8(ring, zero), _mm_cmpeq_epi8(ring, _mm_set1_epi8(-1)));
                const __m128i bitSet = _mm_cmpeq_epi8(_mm_and_si128(centre, one), one);
                const __m128i changed = _mm_and_si128(labelled, _mm_cmpeq_epi8(uniform, bitSet));
                const __m128i even = kWrite ? _mm_andnot_si128(bitSet, labelled) : zero;
                if (_mm_movemask_epi8(_mm_or_si128(changed, even)) != 0) {
                    const __m128i any = _mm_or_si128(
                        _mm_or_si128(_mm_or_si128(e, ne), _mm_or_si128(n, nw)),
                        _mm_or_si128(_mm_or_si128(wv, sw), _mm_or_si128(s, se)));
                    if (_mm_movemask_epi8(even) != 0 ||
                        _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(any, zero), changed)) != 0) {
                        if constexpr (kWrite) {
                            restore(y, x);
                        }
                        return false;
                    }
                }
            }
            if constexpr (kWrite) {
                if constexpr (kCheck) {
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(saved + static_cast<std::size_t>(y - firstRow) * stride +
                                                   static_cast<std::size_t>(x)),
                        centre);
                }
                // Changes round the ring: bits of ring xor ring turned by one.
                const __m128i turned = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(ring, 1), m7f),
                                                    _mm_slli_epi16(eBit, 7));
                __m128i c = _mm_xor_si128(ring, turned);
                c = _mm_sub_epi8(c, _mm_and_si128(_mm_srli_epi16(c, 1), m55));
                c = _mm_add_epi8(_mm_and_si128(c, m33), _mm_and_si128(_mm_srli_epi16(c, 2), m33));
                c = _mm_and_si128(_mm_add_epi8(c, _mm_srli_epi16(c, 4)), m0f);
                auto labelFor = [&](int8_t changes, int8_t label) {
                    return _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(changes)), _mm_set1_epi8(label));
                };
                const __m128i label = _mm_or_si128(
                    _mm_or_si128(labelFor(2, kLabelEnding), labelFor(4, kLabelRidge)),
                    _mm_or_si128(labelFor(6, kLabelBifurcation), labelFor(8, kLabelCrossing)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                                 _mm_or_si128(_mm_and_si128(labelled, label), _mm_andnot_si128(labelled, centre)));
            }
        }
    }
    return true;
}

// labelSkeleton's window row by row when that is exact (see labelRows) and
// the reads stay inside the image; false, with the image untouched, if not.
bool labelFromUnchangedBits(const SkeletonImage& image, int32_t firstColumn, int32_t lastColumn,
                            int32_t firstRow, int32_t lastRow, std::vector<uint8_t>* scratch) {
    // Reads reach 16 bytes past the window's last column on the row below it.
    if (static_cast<std::size_t>(lastRow + 1) * static_cast<std::size_t>(image.width) +
            static_cast<std::size_t>(lastColumn) + 17 >
        image.pixels.size()) {
        return false;
    }
    if (lastRow - firstRow < kSavedRows && lastColumn - firstColumn < kSavedColumns) {
        SavedWindow saved;
        return labelRows<LabelPass::CheckAndLabel>(image, firstColumn, lastColumn, firstRow,
                                                   lastRow, saved.data());
    }
    if (scratch != nullptr) {
        scratch->resize(static_cast<std::size_t>(lastRow - firstRow + 1) *
                        savedStride(lastColumn - firstColumn + 1));
        return labelRows<LabelPass::CheckAndLabel>(image, firstColumn, lastColumn, firstRow,
                                                   lastRow, scratch->data());
    }
    if (!labelRows<LabelPass::Check>(image, firstColumn, lastColumn, firstRow, lastRow)) {
        return false;
    }
    // Labelling in place reads some labels already written: their bit 0 is
    // the one they had, or no labelled pixel reads them.
    labelRows<LabelPass::Label>(image, firstColumn, lastColumn, firstRow, lastRow);
    return true;
}
#endif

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
    if (firstColumn > lastColumn || firstRow > lastRow) {
        return false;
    }
#if defined(BRELLIN_LABELS_SSE2)
    if (labelFromUnchangedBits(image, firstColumn, lastColumn, firstRow, lastRow, scratch)) {
        return true;
    }
#else
    static_cast<void>(scratch);
#endif
    const auto w = static_cast<std::ptrdiff_t>(image.width);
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
    return false;
}

}  // namespace brellin
