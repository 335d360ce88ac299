// The peeling and pruning rules of thinning applied to a stretch of pixels
// of one row at once, written against a small set of lane operations so
// that the same rules serve 16 lanes (SSE2) and 32 lanes (AVX2, in a source
// file of its own compiled for that instruction set). Everything here has internal
// linkage: each including file gets its own copy, compiled for its own
// instruction set, and no copy can stand in for another at link time.
//
// Lanes P provides: V (the vector), kLanes, load, store, both (and),
// either (or), butNot (a and not b), flip (not), minU8, maxU8, equal,
// splat (a byte in every lane), bits (bit k = top bit of lane k),
// laneMask (lane k all ones when bit k is set), firstLane and
// shiftIn<n>(before, v) (the last n bytes of before, then v without its
// last n bytes).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "extract/thinning_rows.h"

namespace brellin {
namespace {

// One iteration's view of a pixel byte (see peelRidges).
struct Marks {
    uint8_t i;  // iteration number, the keep marker
    uint8_t e;  // 200 - i, the deletion value
    bool fore(uint8_t v) const { return v < i; }
    bool settled(uint8_t v) const { return v >= i; }
    bool old(uint8_t v) const { return v > e; }
    bool notOld(uint8_t v) const { return v <= e; }
};

template <class P>
struct StretchMarks {
    using V = typename P::V;
    [[gnu::always_inline]] explicit StretchMarks(const Marks& m)
        : foreLimit(P::splat(static_cast<uint8_t>(m.i - 1))),
          oldLimit(P::splat(static_cast<uint8_t>(m.e + 1))),
          keep(P::splat(m.i)),
          gone(P::splat(m.e)) {}

    // v < i exactly when min(v, i - 1) == v; v > e exactly when
    // max(v, e + 1) == v.
    [[gnu::always_inline]] V fore(V v) const { return P::equal(P::minU8(v, foreLimit), v); }
    [[gnu::always_inline]] V settled(V v) const { return P::flip(fore(v)); }
    [[gnu::always_inline]] V old(V v) const { return P::equal(P::maxU8(v, oldLimit), v); }
    [[gnu::always_inline]] V notOld(V v) const { return P::flip(old(v)); }

    // The stretch with `kept` lanes set to i and `deleted` ones to 200 - i.
    [[gnu::always_inline]] V apply(V pixels, V kept, V deleted) const {
        const V unchanged = P::butNot(pixels, P::either(kept, deleted));
        return P::either(unchanged, P::either(P::both(kept, keep), P::both(deleted, gone)));
    }

    V foreLimit;
    V oldLimit;
    V keep;
    V gone;
};

// Horizontal sub-pass over the pixels p .. p + kLanes - 1 of the window
// lanes. The rules read the row above (already final), the row below
// (untouched), R (not yet visited) and L. Only L can have changed earlier in
// the row; a visit changes a fore pixel exactly when it is a left edge (its
// own L is old: the right-edge rule needs R old, and R is the fore pixel
// after it), so L is still fore when it was fore and LL is not old. Lane 0
// reads its L from memory, where the previous stretch is already stored.
// Returns the lanes deleted (bit k = lane k).
//
// The pixels just before p are those of the previous stretch as it left
// them: `before` when `hasBefore` (taken from a register rather than read
// back from the bytes just stored, which would wait for the store), else
// read. On return `before` holds this stretch as it is left.
template <class P>
[[gnu::always_inline]] inline uint32_t peelHorizontalStretch(uint8_t* p, std::ptrdiff_t w,
                                                             typename P::V window,
                                                             const StretchMarks<P>& m,
                                                             typename P::V& before, bool hasBefore) {
    using V = typename P::V;
    const V pixels = P::load(p);
    const V fore = P::both(m.fore(pixels), window);
    const V l = hasBefore ? P::template shiftIn<1>(before, pixels) : P::load(p - 1);
    const V r = P::load(p + 1);
    // Only fore pixels with L or R old can change.
    if (P::bits(P::both(fore, P::either(m.old(l), m.old(r)))) == 0) {
        before = pixels;
        return 0;
    }
    const V ll = hasBefore ? P::template shiftIn<2>(before, pixels) : P::load(p - 2);
    const V sU = m.settled(P::load(p - w));
    const V sD = m.settled(P::load(p + w));
    const V ul = P::load(p - w - 1);
    const V ur = P::load(p - w + 1);
    const V dl = P::load(p + w - 1);
    const V dr = P::load(p + w + 1);

    const V nearEdge = P::both(fore, m.old(l));
    const V keptNear = P::either(
        P::either(m.settled(r), P::both(P::both(m.settled(ur), sU), P::both(sD, m.settled(dr)))),
        P::either(P::both(sU, m.notOld(ul)), P::both(sD, m.notOld(dl))));
    const V leftFore = P::butNot(m.fore(l), P::butNot(m.old(ll), P::firstLane()));
    const V farEdge = P::butNot(P::both(P::both(fore, m.old(r)), leftFore), nearEdge);
    const V keptFar = P::either(P::both(P::both(m.settled(dl), sD), P::both(sU, m.settled(ul))),
                                P::either(P::both(sD, m.notOld(dr)), P::both(sU, m.notOld(ur))));
    const V kept = P::both(nearEdge, keptNear);
    const V deleted = P::either(P::butNot(nearEdge, keptNear), P::butNot(farEdge, keptFar));
    before = m.apply(pixels, kept, deleted);
    P::store(p, before);
    return P::bits(deleted);
}

// Vertical sub-pass over the pixels p .. p + kLanes - 1 of the window lanes.
// The rules read U (final), D and R (untouched) and whether L is settled. L
// is settled when it was, or when it changed earlier in the row: a top edge
// always changes, a bottom edge when it is deleted, and whether a bottom
// edge is deleted may itself hang on its own L. That chain is followed bit
// by bit, only through the lanes it concerns. Returns the lanes deleted.
// `before` and `hasBefore` as for peelHorizontalStretch.
template <class P>
[[gnu::always_inline]] inline uint32_t peelVerticalStretch(uint8_t* p, std::ptrdiff_t w,
                                                           typename P::V window,
                                                           const StretchMarks<P>& m,
                                                           typename P::V& before, bool hasBefore) {
    using V = typename P::V;
    const V pixels = P::load(p);
    const V fore = P::both(m.fore(pixels), window);
    const V u = P::load(p - w);
    const V d = P::load(p + w);
    // Only fore pixels with U or D old can change.
    if (P::bits(P::both(fore, P::either(m.old(u), m.old(d)))) == 0) {
        before = pixels;
        return 0;
    }
    const V sL = m.settled(hasBefore ? P::template shiftIn<1>(before, pixels) : P::load(p - 1));
    const V sR = m.settled(P::load(p + 1));
    const V ul = P::load(p - w - 1);
    const V ur = P::load(p - w + 1);
    const V dl = P::load(p + w - 1);
    const V dr = P::load(p + w + 1);

    const V topEdge = P::both(fore, m.old(u));
    const V bottomEdge = P::butNot(P::both(P::both(fore, m.old(d)), m.fore(u)), topEdge);
    // Top edge kept: X, or L settled and Y.
    const V x = P::either(m.settled(d), P::both(sR, m.notOld(ur)));
    const V y = P::either(P::both(P::both(m.settled(dr), sR), m.settled(dl)), m.notOld(ul));
    // Bottom edge left alone: B, or L settled and A.
    const V b = P::both(sR, m.notOld(dr));
    const V a = P::either(P::both(P::both(m.settled(ul), sR), m.settled(ur)), m.notOld(dl));

    const V bottomOut = P::butNot(bottomEdge, b);
    uint32_t changed = P::bits(P::either(topEdge, P::butNot(bottomOut, a)));
    uint32_t hanging = P::bits(P::both(bottomOut, a));  // deleted unless L is settled
    const uint32_t settledLeft = P::bits(sL);
    while (hanging != 0) {
        const int32_t k = __builtin_ctz(hanging);
        hanging &= hanging - 1;
        const uint32_t leftSettled = ((settledLeft >> k) | (k > 0 ? changed >> (k - 1) : 0u)) & 1u;
        if (leftSettled == 0) {
            changed |= 1u << k;
        }
    }
    const V leftNow = P::laneMask(settledLeft | (changed << 1));
    const V keptTop = P::either(x, P::both(leftNow, y));
    const V kept = P::both(topEdge, keptTop);
    const V deleted = P::either(P::butNot(topEdge, keptTop), P::both(bottomEdge, P::laneMask(changed)));
    before = m.apply(pixels, kept, deleted);
    P::store(p, before);
    return P::bits(deleted);
}

// A stretch known to delete nothing (see thinning_rows.h): only its
// near edges (left, or top: fore with L, or U, old) take the keep marker.
// `before` and `hasBefore` as for peelHorizontalStretch.
template <class P>
[[gnu::always_inline]] inline void markStretch(uint8_t* p, std::ptrdiff_t w, bool vertical,
                                               typename P::V window, const StretchMarks<P>& m,
                                               typename P::V& before, bool hasBefore) {
    using V = typename P::V;
    const V pixels = P::load(p);
    const V back = vertical ? P::load(p - w)
                            : (hasBefore ? P::template shiftIn<1>(before, pixels) : P::load(p - 1));
    const V kept = P::both(P::both(m.fore(pixels), window), m.old(back));
    before = P::either(P::butNot(pixels, kept), P::both(kept, m.keep));
    P::store(p, before);
}

// The stretches of one row of the window from column x on while whole
// stretches and all their neighbours lie inside the buffer; the last one may
// reach past endColumn, with its lanes beyond masked off. Stretches of clean
// blocks (see thinning_rows.h) only take their keep markers. Adds the blocks where a
// pixel was deleted to deletedBlocks; returns the first column left over.
//
// `tail` masks the lanes of the row's last stretch: it has the lanes
// endColumn - x leaves after whole stretches from x.
template <class P>
[[gnu::always_inline]] inline int32_t peelStretches(const PeelRow& r, int32_t x,
                                                    const StretchMarks<P>& m, typename P::V tail,
                                                    uint64_t& deletedBlocks) {
    using V = typename P::V;
    // Copies: stores to the pixels could otherwise alias the row's fields.
    uint8_t* const pixels = r.pixels;
    const std::ptrdiff_t w = r.width;
    const int32_t endColumn = r.endColumn;
    const bool vertical = r.vertical;
    // Stretches from x up to (not including) `stop` read inside the buffer;
    // those before `whole` lie inside the window.
    const std::size_t reach = static_cast<std::size_t>(w) + P::kLanes + 1;
    const int32_t stop = r.limit < reach
                             ? x
                             : static_cast<int32_t>(std::min<std::size_t>(
                                   r.limit - reach + 1, static_cast<std::size_t>(endColumn)));
    if (x >= stop) {
        return x;
    }
    const int32_t whole = std::min(stop, endColumn - P::kLanes + 1);
    const V allLanes = P::flip(P::splat(0));
    V before = allLanes;
    bool hasBefore = false;
    if (r.dirty == 0) {
        for (; x < whole; x += P::kLanes) {
            markStretch<P>(pixels + x, w, vertical, allLanes, m, before, hasBefore);
            hasBefore = true;
        }
        if (x < stop) {
            markStretch<P>(pixels + x, w, vertical, tail, m, before, hasBefore);
            x += P::kLanes;
        }
        return x;
    }
    constexpr int32_t kBlocks = P::kLanes / 16;  // blocks per stretch
    constexpr int64_t kSpan = (int64_t{1} << kBlocks) - 1;
    int32_t block = peelBlock(x - r.firstColumn);
    // Bit 0 on: the blocks from the stretch at x. Shifted arithmetically, so
    // that once past block 63 every stretch reads bit 63 (see peelBlock).
    auto pending = static_cast<int64_t>(r.dirty) >> block;
    uint64_t deleted = deletedBlocks;
    // A vertical scan taking over a row part way: see step.
    if (vertical && x > r.firstColumn && ((deleted >> peelBlock(x - 1 - r.firstColumn)) & 1u) != 0) {
        pending |= 1;
    }
    const auto step = [&](const V window) __attribute__((always_inline)) {
        uint8_t* p = pixels + x;
        if ((pending & kSpan) == 0) {
            markStretch<P>(p, w, vertical, window, m, before, hasBefore);
        } else {
            const uint32_t gone = vertical ? peelVerticalStretch<P>(p, w, window, m, before, hasBefore)
                                           : peelHorizontalStretch<P>(p, w, window, m, before, hasBefore);
            if (gone != 0) {
                deleted |= deletionBlocks(gone, block, kBlocks);
                // In the vertical sub-pass the next stretch's first lane
                // reads whether its L changed, which may hang on this one.
                if (vertical) {
                    pending |= kSpan << kBlocks;
                }
            }
        }
        hasBefore = true;
        x += P::kLanes;
        block += kBlocks;
        pending >>= kBlocks;
    };
    while (x < whole) {
        step(allLanes);
    }
    if (x < stop) {
        step(tail);
    }
    deletedBlocks = deleted;
    return x;
}

// peelStretches over the rows of a sub-pass from `at`, until a row cannot
// be finished within the buffer; returns where it stopped.
template <class P>
[[gnu::always_inline]] inline PeelPosition peelRows(const PeelPass& peelPass, const StretchMarks<P>& m,
                                                    PeelPosition at) {
    // A copy: stores to the pixels could otherwise alias the pass's fields.
    const PeelPass pass = peelPass;
    const auto tailFrom = [&](int32_t x) {
        const int32_t lanes = (pass.endColumn - x) % P::kLanes;
        return lanes == 0 ? P::flip(P::splat(0)) : P::laneMask((1u << lanes) - 1u);
    };
    const typename P::V rowTail = tailFrom(pass.firstColumn);
    for (; at.row < pass.endRow; ++at.row, at.column = pass.firstColumn) {
        const typename P::V tail = at.column == pass.firstColumn ? rowTail : tailFrom(at.column);
        at.column = peelStretches<P>(pass.row(at.row), at.column, m, tail, pass.lost[pass.maskIndex(at.row)]);
        if (at.column < pass.endColumn) {
            break;
        }
    }
    return at;
}

// pruneSkeleton's test of the pixels p .. p + kLanes - 1 at once: bit k set
// when pixel k is non-zero and would be cleared (the inner corner of a
// staircase step or the centre of a junction), its neighbours read as they
// are in memory now. Only bit 0 of the neighbours counts.
template <class P>
[[gnu::always_inline]] inline uint32_t pruneBits(const uint8_t* p, std::ptrdiff_t w) {
    using V = typename P::V;
    const V zero = P::splat(0);
    const V centre = P::load(p);
    const V empty = P::equal(centre, zero);
    const uint32_t allLanes = P::kLanes == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    if (P::bits(empty) == allLanes) {
        return 0;
    }
    const V one = P::splat(1);
    const auto bit = [&](std::ptrdiff_t offset) { return P::both(P::load(p + offset), one); };
    const V l = bit(-1);
    const V r = bit(1);
    const V u = bit(-w);
    const V d = bit(w);
    const V ul = bit(-w - 1);
    const V ur = bit(-w + 1);
    const V dl = bit(w - 1);
    const V dr = bit(w + 1);
    // Staircase corners, then three or four direct neighbours.
    const V corner = P::either(P::either(P::butNot(P::both(l, u), dr), P::butNot(P::both(l, d), ur)),
                               P::either(P::butNot(P::both(r, d), ul), P::butNot(P::both(r, u), dl)));
    const V junction = P::either(P::both(P::both(l, r), P::either(u, d)), P::both(P::both(u, d), P::either(l, r)));
    return P::bits(P::butNot(P::equal(P::either(corner, junction), one), empty));
}

// pruneSkeleton over one row of its window from column x, kLanes pixels at
// a time while their reads stay inside the buffer (limit: bytes from row to
// the buffer's end). A pixel reads the row above as final, the row below
// and its right neighbour untouched, and its left neighbour, which may just
// have been cleared: so the first lane found cleared is exact, and after
// clearing it the lanes beyond are decided again. Returns the first column
// left over.
template <class P>
[[gnu::always_inline]] inline int32_t pruneStretches(uint8_t* row, std::ptrdiff_t w, int32_t x,
                                                     int32_t endColumn, std::size_t limit) {
    const std::size_t reach = static_cast<std::size_t>(w) + P::kLanes + 1;
    for (; x < endColumn && static_cast<std::size_t>(x) + reach <= limit; x += P::kLanes) {
        const uint32_t lanes = endColumn - x < P::kLanes ? (1u << (endColumn - x)) - 1u
                                                         : (P::kLanes == 32 ? 0xFFFFFFFFu : 0xFFFFu);
        uint32_t bits = pruneBits<P>(row + x, w) & lanes;
        while (bits != 0) {
            const int32_t k = __builtin_ctz(bits);
            row[x + k] = 0;
            bits = pruneBits<P>(row + x, w) & lanes & ~((2u << k) - 1u);
        }
    }
    return x;
}

}  // namespace
}  // namespace brellin
