// Labelling a skeleton window a stretch of 16 or 32 pixels at a time,
// written against a small set of lane operations so that the same code
// serves SSE2 (skeleton_labels.cpp) and AVX2 (skeleton_labels_avx2.cpp,
// compiled for that instruction set). Everything here has internal linkage:
// each including file gets its own copy for its own instruction set.
//
// Lanes P provides: V, kLanes, load, store, both (and), either (or), butNot
// (a and not b), differ (xor), equal, splat, zero, bits (bit k = top bit of
// lane k), add8, sub8, shl16<n> / shr16<n> (shifts within 16-bit lanes),
// firstLanes(n) (lanes 0 .. n - 1 all ones, n >= 1) and shiftIn<1>(before,
// v) (the last byte of before, then v without its last byte).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/skeleton_labels.h"

namespace brellin {
namespace {

// Labelling row by row gives the same labels as the column-by-column scan
// in place whenever no labelled pixel changes its bit 0 while it has a
// non-zero neighbour: every labelled pixel then reads the same neighbour
// bits whichever of its neighbours were labelled before it (a pixel whose
// bit 0 changes is read by no labelled pixel). Every label is odd except
// kLabelNone, so a label changes bit 0 exactly when bit 0 was 1 and the ring
// is uniform, or bit 0 was 0 and the ring is not.
//
// Check tells whether that holds for the window (rows firstRow .. lastRow,
// columns firstColumn .. lastColumn), writing nothing; Label labels the
// window in place. CheckAndLabel does both in one pass: the pixels are
// labelled as the check goes, their old values kept in `saved`; at the
// first failing pixel everything written is put back and false returned.
// Up to that pixel every labelled pixel's neighbours have kept their bit 0
// (a neighbour whose bit 0 changed would have had this non-zero pixel next
// to it and failed), so the check reads the same bits as on the untouched
// window; an even non-zero pixel (whose label, 0, would hide that it is
// non-zero) also fails it. Whether the check fails does not depend on the
// stretch width.
enum class LabelPass { Check, Label, CheckAndLabel };

// A saved copy of a window of at most kSavedRows x kSavedColumns pixels
// fits on the stack.
constexpr int32_t kSavedRows = 64;
constexpr int32_t kSavedColumns = 64;
using SavedWindow = std::array<uint8_t, kSavedRows * kSavedColumns>;

// Bytes per row of the saved copy of a window `columns` wide: whole
// stretches of `lanes`.
inline std::size_t savedStride(int32_t columns, int32_t lanes) {
    const auto l = static_cast<std::size_t>(lanes);
    return (static_cast<std::size_t>(columns) + l - 1) / l * l;
}

// Whether stretches of `lanes` pixels over a window ending at (lastColumn,
// lastRow) read inside the buffer: they reach a stretch past the window's
// last column on the row below it.
inline bool labelReadsFit(const SkeletonImage& image, int32_t lastColumn, int32_t lastRow, int32_t lanes) {
    return static_cast<std::size_t>(lastRow + 1) * static_cast<std::size_t>(image.width) +
               static_cast<std::size_t>(lastColumn) + static_cast<std::size_t>(lanes) + 1 <=
           image.pixels.size();
}

// `saved` (CheckAndLabel only) holds savedStride(columns, kLanes) bytes per
// row of the window.
template <class P, LabelPass kPass>
bool labelRows(const SkeletonImage& image, int32_t firstColumn, int32_t lastColumn,
               int32_t firstRow, int32_t lastRow, uint8_t* saved = nullptr) {
    using V = typename P::V;
    constexpr bool kCheck = kPass != LabelPass::Label;
    constexpr bool kWrite = kPass != LabelPass::Check;
    const auto w = static_cast<std::ptrdiff_t>(image.width);
    const int32_t columns = lastColumn - firstColumn + 1;
    const std::size_t stride = savedStride(columns, P::kLanes);
    const V zero = P::zero();
    const V one = P::splat(1);
    const V m55 = P::splat(0x55);
    const V m33 = P::splat(0x33);
    const V m0f = P::splat(0x0F);
    const V m7f = P::splat(0x7F);
    const V allOnes = P::splat(0xFF);
    const auto savedAt = [&](int32_t y, int32_t x) {
        return saved + static_cast<std::size_t>(y - firstRow) * stride + static_cast<std::size_t>(x);
    };
    // Puts back every stretch written so far (CheckAndLabel only).
    const auto restore = [&](int32_t y, int32_t x) {
        for (int32_t ry = firstRow; ry <= y; ++ry) {
            const int32_t end = ry < y ? columns : x;
            for (int32_t rx = 0; rx < end; rx += P::kLanes) {
                P::store(&image.at(firstColumn + rx, ry), P::load(savedAt(ry, rx)));
            }
        }
    };
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        uint8_t* row = &image.at(firstColumn, y);
        // When labelling, W of the first lane comes from the stretch before
        // as it was (its bit 0 is the one its label has, where that is
        // read), not read back from the bytes just stored.
        V previous = zero;
        for (int32_t x = 0; x < columns; x += P::kLanes) {
            uint8_t* p = row + x;
            const V centre = P::load(p);
            if (P::bits(P::equal(centre, zero)) == P::kAllLanes) {
                // No pixel to label: nothing to check or write (the copy
                // kept for putting back still gets it).
                if constexpr (kCheck && kWrite) {
                    P::store(savedAt(y, x), centre);
                }
                previous = centre;
                continue;
            }
            const V e = P::load(p + 1);
            const V ne = P::load(p - w + 1);
            const V n = P::load(p - w);
            const V nw = P::load(p - w - 1);
            const V wv = !kWrite || x == 0 ? P::load(p - 1) : P::template shiftIn<1>(previous, centre);
            previous = centre;
            const V sw = P::load(p + w - 1);
            const V s = P::load(p + w);
            const V se = P::load(p + w + 1);
            // Ring bits in bytes: each bit is 0 or 1, so 16-bit shifts by
            // up to 7 keep it in its byte.
            const V eBit = P::both(e, one);
            V ring = eBit;
            ring = P::either(ring, P::template shl16<1>(P::both(ne, one)));
            ring = P::either(ring, P::template shl16<2>(P::both(n, one)));
            ring = P::either(ring, P::template shl16<3>(P::both(nw, one)));
            ring = P::either(ring, P::template shl16<4>(P::both(wv, one)));
            ring = P::either(ring, P::template shl16<5>(P::both(sw, one)));
            ring = P::either(ring, P::template shl16<6>(P::both(s, one)));
            ring = P::either(ring, P::template shl16<7>(P::both(se, one)));
            const V inside = columns - x >= P::kLanes ? allOnes : P::firstLanes(columns - x);
            const V labelled = P::butNot(inside, P::equal(centre, zero));
            if constexpr (kCheck) {
                const V uniform = P::either(P::equal(ring, zero), P::equal(ring, allOnes));
                const V bitSet = P::equal(P::both(centre, one), one);
                const V changed = P::both(labelled, P::equal(uniform, bitSet));
                const V even = kWrite ? P::butNot(labelled, bitSet) : zero;
                if (P::bits(P::either(changed, even)) != 0) {
                    const V any = P::either(P::either(P::either(e, ne), P::either(n, nw)),
                                            P::either(P::either(wv, sw), P::either(s, se)));
                    if (P::bits(even) != 0 || P::bits(P::butNot(changed, P::equal(any, zero))) != 0) {
                        if constexpr (kWrite) {
                            restore(y, x);
                        }
                        return false;
                    }
                }
            }
            if constexpr (kWrite) {
                if constexpr (kCheck) {
                    P::store(savedAt(y, x), centre);
                }
                // Changes round the ring: bits of ring xor ring turned by one.
                const V turned = P::either(P::both(P::template shr16<1>(ring), m7f), P::template shl16<7>(eBit));
                V c = P::differ(ring, turned);
                c = P::sub8(c, P::both(P::template shr16<1>(c), m55));
                c = P::add8(P::both(c, m33), P::both(P::template shr16<2>(c), m33));
                c = P::both(P::add8(c, P::template shr16<4>(c)), m0f);
                const auto labelFor = [&](uint8_t changes, uint8_t label) {
                    return P::both(P::equal(c, P::splat(changes)), P::splat(label));
                };
                const V label = P::either(P::either(labelFor(2, kLabelEnding), labelFor(4, kLabelRidge)),
                                          P::either(labelFor(6, kLabelBifurcation), labelFor(8, kLabelCrossing)));
                P::store(p, P::either(P::both(labelled, label), P::butNot(centre, labelled)));
            }
        }
    }
    return true;
}

// labelSkeleton's window row by row when that is exact (see labelRows) and
// the reads stay inside the image; false, with the image untouched, if not.
template <class P>
bool labelFromUnchangedBits(const SkeletonImage& image, int32_t firstColumn, int32_t lastColumn,
                            int32_t firstRow, int32_t lastRow, std::vector<uint8_t>* scratch) {
    if (!labelReadsFit(image, lastColumn, lastRow, P::kLanes)) {
        return false;
    }
    if (lastRow - firstRow < kSavedRows && lastColumn - firstColumn < kSavedColumns) {
        SavedWindow saved;
        return labelRows<P, LabelPass::CheckAndLabel>(image, firstColumn, lastColumn, firstRow,
                                                      lastRow, saved.data());
    }
    if (scratch != nullptr) {
        scratch->resize(static_cast<std::size_t>(lastRow - firstRow + 1) *
                        savedStride(lastColumn - firstColumn + 1, P::kLanes));
        return labelRows<P, LabelPass::CheckAndLabel>(image, firstColumn, lastColumn, firstRow,
                                                      lastRow, scratch->data());
    }
    if (!labelRows<P, LabelPass::Check>(image, firstColumn, lastColumn, firstRow, lastRow)) {
        return false;
    }
    // Labelling in place reads some labels already written: their bit 0 is
    // the one they had, or no labelled pixel reads them.
    labelRows<P, LabelPass::Label>(image, firstColumn, lastColumn, firstRow, lastRow);
    return true;
}

}  // namespace
}  // namespace brellin
