// One sub-pass of thinning as the stretch loops see it, with the blocks of
// each row that must be worked out in full.
//
// Why the other blocks can be left out: at the start of an iteration every
// pixel is fore (F) or old (O) (bytes other than 0 and 200, whose reading
// moves with the iteration number, keep their blocks worked out in full). A
// sub-pass changes fore pixels only, each into "settled" (X: the keep marker
// or the deletion value, which every rule reads alike), and O stays O. So
// what a row of the horizontal sub-pass does depends only on the F / O
// pixels of its own row and the rows next to it, and on which pixels of the
// row above became X in this sub-pass; within the row, whether L changed
// follows from the F / O pixels alone. A pixel becomes X when it is a near
// edge (F with L old: F / O pixels alone) or a far edge that is deleted. If
// the rows round a stretch lost no pixel in the last iteration (so hold the
// same F / O pixels as then) and the row above lost none in this sub-pass,
// the stretch does what it did then: it deletes nothing (a deletion then
// would have changed its row) and marks its near edges. The vertical
// sub-pass reads in the same way the F / X / O state the horizontal one
// left, the X pixels of the row above (its top edges, found from the row two
// above, and its deleted bottom edges) and, through the first lane's L,
// deletions just left of the stretch.
//
// Blocks are 16 columns from firstColumn, so that a block and its two
// neighbours cover every pixel a stretch of 16 or 32 reads; columns from
// 63 x 16 on all belong to block 63.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace brellin {

struct PeelRow {
    uint8_t* pixels = nullptr;  // the row's first byte
    std::ptrdiff_t width = 0;   // bytes per row
    std::size_t limit = 0;      // bytes from pixels to the buffer's end
    int32_t firstColumn = 0;    // the window's columns
    int32_t endColumn = 0;
    uint64_t dirty = ~uint64_t{0};  // bit b: block b must be worked out in full
    bool vertical = false;
};

// The blocks next to bits of m, and m.
inline uint64_t spread(uint64_t m) { return m | (m << 1) | (m >> 1); }

// One sub-pass over the window (columns firstColumn .. endColumn - 1, rows
// firstRow .. endRow - 1) with the block masks of the rows round it, row y
// at index y - firstRow + 2: `changed` (blocks that lost a pixel in the last
// iteration or hold bytes other than 0 and 200), `lostAcross` (blocks that
// lost a pixel in this iteration's horizontal sub-pass; vertical sub-pass
// only) and `lost`, where this sub-pass adds its deletions.
struct PeelPass {
    uint8_t* image = nullptr;
    std::size_t size = 0;
    std::ptrdiff_t width = 0;
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t endColumn = 0;
    int32_t endRow = 0;
    bool vertical = false;
    bool everything = true;  // no last iteration to go by: every block in full
    const uint64_t* changed = nullptr;
    const uint64_t* lostAcross = nullptr;
    uint64_t* lost = nullptr;

    std::size_t maskIndex(int32_t y) const { return static_cast<std::size_t>(y - firstRow + 2); }

    // Row y with the blocks it must work out in full.
    PeelRow row(int32_t y) const {
        const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        PeelRow r;
        r.pixels = image + start;
        r.width = width;
        r.limit = size - start;
        r.firstColumn = firstColumn;
        r.endColumn = endColumn;
        r.vertical = vertical;
        if (!everything) {
            const std::size_t k = maskIndex(y);
            r.dirty = vertical ? spread(changed[k - 2] | changed[k - 1] | changed[k] | changed[k + 1] |
                                        lostAcross[k - 1] | lostAcross[k] | lostAcross[k + 1] |
                                        lost[k - 1])
                               : spread(changed[k - 1] | changed[k] | changed[k + 1] | lost[k - 1]);
        }
        return r;
    }
};

// Where a scan of a sub-pass stopped: the first pixel it left.
struct PeelPosition {
    int32_t row = 0;
    int32_t column = 0;
};

// The block of the column `offset` columns after firstColumn.
inline int32_t peelBlock(int32_t offset) { return std::min(offset >> 4, 63); }

// The blocks (as bits) holding the deleted lanes `lanesDeleted` (bit k =
// lane k) of a stretch of `blocks` blocks (1 or 2) starting at block `block`
// (past block 63: block 63, or for a second half there, blocks 62 and 63).
inline uint64_t deletionBlocks(uint32_t lanesDeleted, int32_t block, int32_t blocks) {
    const uint64_t halves = uint64_t{(lanesDeleted & 0xFFFFu) != 0} | (uint64_t{lanesDeleted > 0xFFFFu} << 1);
    return halves << std::min(block, 64 - blocks);
}

}  // namespace brellin
