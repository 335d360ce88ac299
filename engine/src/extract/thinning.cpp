#include "extract/thinning.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
// Sixteen pixels at a time (see thinning_stretches.h). Within a row the scan
// changes only the pixel under it, so a whole stretch can be decided at once
// as long as whatever a pixel reads from earlier pixels of its own row is
// worked out from their values before the stretch.
#include <emmintrin.h>

#include "extract/byte_lanes_sse2.h"
#endif

#include "extract/thinning_avx2.h"
#include "extract/thinning_rows.h"
#include "extract/thinning_stretches.h"

namespace brellin {

namespace {

// A window whose pixels all have their eight neighbours inside the image.
struct Window {
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    int32_t endColumn = 0;
    int32_t endRow = 0;
    bool empty() const { return firstColumn >= endColumn || firstRow >= endRow; }
};

// Rows of the image that really exist: height limited by the buffer.
int32_t rowsInImage(int32_t width, int32_t height, std::size_t size) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const std::size_t available = size / static_cast<std::size_t>(width);
    return static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(height), available));
}

Window clipWindow(int32_t width, int32_t rows, int32_t firstColumn, int32_t firstRow,
                  int32_t endColumn, int32_t endRow) {
    Window w;
    w.firstColumn = std::max(firstColumn, 1);
    w.firstRow = std::max(firstRow, 1);
    w.endColumn = std::min(endColumn, width - 1);
    w.endRow = std::min(endRow, rows - 1);
    return w;
}

// Bits (bit k = pixel p + k) of the 16 pixels from p whose byte is non-zero.
inline uint32_t nonZeroBits16(const uint8_t* p) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) &
           0xFFFFu;
#else
    uint32_t bits = 0;
    for (int32_t k = 0; k < 16; ++k) {
        bits |= (p[k] != 0 ? 1u : 0u) << k;
    }
    return bits;
#endif
}

// pruneSkeleton's test of one non-zero pixel: cleared when it is the inner
// corner of a staircase step or the centre of a junction.
inline void prunePixel(uint8_t* p, std::ptrdiff_t w) {
    const bool l = (p[-1] & 1) != 0;
    const bool r = (p[1] & 1) != 0;
    const bool u = (p[-w] & 1) != 0;
    const bool d = (p[w] & 1) != 0;
    const bool ul = (p[-w - 1] & 1) != 0;
    const bool ur = (p[-w + 1] & 1) != 0;
    const bool dl = (p[w - 1] & 1) != 0;
    const bool dr = (p[w + 1] & 1) != 0;
    const int32_t direct = int32_t{l} + int32_t{r} + int32_t{u} + int32_t{d};
    if ((l & u & !dr) | (l & d & !ur) | (r & d & !ul) | (r & u & !dl) | (direct >= 3)) {
        *p = 0;
    }
}

// Sub-pass along one axis. `back` and `ahead` are the offsets of the
// neighbours along the axis (L / R, or U / D); `sideA` and `sideB` those
// across it: for the horizontal sub-pass sideA = U and sideB = D, for the
// vertical one sideA = L and sideB = R. The rules of the two sub-passes are
// the same with the axes swapped:
//   horizontal: back L, ahead R, A = U, B = D, A-back = UL, A-ahead = UR,
//               B-back = DL, B-ahead = DR
//   vertical:   back U, ahead D, A = L, B = R, A-back = UL, A-ahead = DL,
//               B-back = UR, B-ahead = DR
// so the horizontal keep rule "UR, U, D, DR all settled" reads "DL, L, R,
// DR" for the vertical sub-pass, and so on.
class SubPass {
public:
    enum class Axis { Horizontal, Vertical };

    // The horizontal sub-pass (back L, ahead R, sides U and D) or the
    // vertical one (back U, ahead D, sides L and R) of an image `width`
    // bytes per row.
    SubPass(const Marks& m, Axis axis, std::ptrdiff_t width)
        : m_(m),
          vertical_(axis == Axis::Vertical),
          back_(vertical_ ? -width : -1),
          ahead_(vertical_ ? width : 1),
          sideA_(vertical_ ? -1 : -width),
          sideB_(vertical_ ? 1 : width) {}

    // One fore pixel; true when it is deleted.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    inline bool visit(uint8_t* p) const {
        const uint8_t b = p[back_];
        const uint8_t a = p[ahead_];
        if (m_.old(b)) {
            // Near edge (left, or top): keep with the marker, or delete.
            // As 0 / 1 integers: the rules below are worked out without branches.
            const int sa = m_.settled(p[sideA_]);
            const int sb = m_.settled(p[sideB_]);
            const bool kept = m_.settled(a) |
                              (sa & sb & m_.settled(p[sideA_ + ahead_]) &
                               m_.settled(p[sideB_ + ahead_])) |
                              (sa & m_.notOld(p[sideA_ + back_])) |
                              (sb & m_.notOld(p[sideB_ + back_]));
            *p = kept ? m_.i : m_.e;
            return !kept;
        }
        if (m_.old(a) && m_.fore(b)) {
            // Far edge (right, or bottom): leave alone, or delete.
            // As 0 / 1 integers: the rules below are worked out without branches.
            const int sa = m_.settled(p[sideA_]);
            const int sb = m_.settled(p[sideB_]);
            const bool kept = (sa & sb & m_.settled(p[sideB_ + back_]) &
                               m_.settled(p[sideA_ + back_])) |
                              (sb & m_.notOld(p[sideB_ + ahead_])) |
                              (sa & m_.notOld(p[sideA_ + ahead_]));
            if (!kept) {
                *p = m_.e;
            }
            return !kept;
        }
        return false;
    }

    // The whole window, rows top to bottom, each left to right, in place:
    // 16 or 32 pixels at a time where all their neighbours lie in the
    // buffer, else one by one (only fore pixels with an old neighbour at
    // `back` or `ahead` can change). `pass` holds the image, the window and
    // the block masks (see thinning_rows.h).
    void run(const PeelPass& pass) const {
        const bool wide = avx2Available();
#if defined(__SSE2__)
        const StretchMarks<Sse2Lanes> stretchMarks(m_);
#endif
        PeelPosition at{pass.firstRow, pass.firstColumn};
        for (;;) {
            if (wide) {
                at = peelRowsAvx2(pass, m_.i, at);
            }
#if defined(__SSE2__)
            at = peelRows<Sse2Lanes>(pass, stretchMarks, at);
#endif
            if (at.row >= pass.endRow) {
                break;
            }
            // The rest of a row whose stretches would read past the buffer.
            uint8_t* row = pass.image + static_cast<std::size_t>(at.row) * static_cast<std::size_t>(pass.width);
            uint64_t& lost = pass.lost[pass.maskIndex(at.row)];
            for (int32_t x = at.column; x < pass.endColumn; ++x) {
                if (candidate(row + x) && visit(row + x)) {
                    lost |= uint64_t{1} << peelBlock(x - pass.firstColumn);
                }
            }
            at = PeelPosition{at.row + 1, pass.firstColumn};
        }
    }

private:
    bool candidate(const uint8_t* p) const {
        return m_.fore(*p) && (m_.old(p[back_]) || m_.old(p[ahead_]));
    }

    Marks m_;
    bool vertical_;
    std::ptrdiff_t back_;
    std::ptrdiff_t ahead_;
    std::ptrdiff_t sideA_;
    std::ptrdiff_t sideB_;
};

// Final mapping: a byte below 100 becomes 1, any other 0.
void mapToSkeleton(uint8_t* pixels, std::size_t count) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi8(99);
    const __m128i one = _mm_set1_epi8(1);
    for (; k + 16 <= count; k += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(pixels + k);
        const __m128i v = _mm_loadu_si128(q);
        const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
        _mm_storeu_si128(q, _mm_and_si128(below, one));
    }
#endif
    for (; k < count; ++k) {
        pixels[k] = static_cast<uint8_t>(pixels[k] < 100);
    }
}

// Blocks of the window and the ring round it (rows firstRow - 1 .. endRow)
// holding bytes other than 0 and 200: only those two keep their reading (fore
// or old) from one iteration's start to the next unless peeled, so blocks
// near other bytes are always worked out in full.
void markUnusualBytes(const uint8_t* image, int32_t width, const Window& win,
                      std::span<uint64_t> unusual) {
    const auto blockOf = [&](int32_t x) {
        return uint64_t{1} << peelBlock(std::max(x - win.firstColumn, 0));
    };
    for (int32_t y = win.firstRow - 1; y <= win.endRow; ++y) {
        const uint8_t* row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        uint64_t blocks = 0;
        int32_t x = win.firstColumn - 1;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i other = _mm_set1_epi8(static_cast<char>(200));
        for (; x + 16 <= win.endColumn + 1; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const uint32_t usual = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, other))));
            if (usual != 0xFFFFu) {
                for (int32_t k = 0; k < 16; ++k) {
                    if (((usual >> k) & 1u) == 0) {
                        blocks |= blockOf(x + k);
                    }
                }
            }
        }
#endif
        for (; x <= win.endColumn; ++x) {
            if (row[x] != 0 && row[x] != 200) {
                blocks |= blockOf(x);
            }
        }
        unusual[static_cast<std::size_t>(y - win.firstRow + 2)] = blocks;
    }
}

}  // namespace

int32_t peelRidges(int32_t width, int32_t height, int32_t firstColumn, int32_t firstRow,
                   int32_t endColumn, int32_t endRow, std::span<uint8_t> image) {
    const int32_t rows = rowsInImage(width, height, image.size());
    if (rows == 0) {
        return 0;
    }
    const Window win = clipWindow(width, rows, firstColumn, firstRow, endColumn, endRow);
    const std::ptrdiff_t w = width;
    int32_t iterations = 0;
    if (!win.empty()) {
        // Block masks of rows firstRow - 2 .. endRow + 1 (index y - firstRow
        // + 2): blocks that lost a pixel in the last iteration or hold bytes
        // whose reading changes from one iteration to the next (`changed`),
        // and those that lost one in this iteration's horizontal and
        // vertical sub-passes.
        const std::size_t maskRows = static_cast<std::size_t>(win.endRow - win.firstRow) + 4;
        std::vector<uint64_t> masks(4 * maskRows, 0);
        const std::span<uint64_t> unusual(masks.data(), maskRows);
        const std::span<uint64_t> changed(masks.data() + maskRows, maskRows);
        const std::span<uint64_t> lostH(masks.data() + 2 * maskRows, maskRows);
        const std::span<uint64_t> lostV(masks.data() + 3 * maskRows, maskRows);
        markUnusualBytes(image.data(), width, win, unusual);
        PeelPass pass;
        pass.image = image.data();
        pass.size = image.size();
        pass.width = w;
        pass.firstColumn = win.firstColumn;
        pass.firstRow = win.firstRow;
        pass.endColumn = win.endColumn;
        pass.endRow = win.endRow;
        pass.changed = changed.data();
        pass.lostAcross = lostH.data();
        for (int32_t i = 1; i <= kMaxPeelIterations; ++i) {
            const Marks m{static_cast<uint8_t>(i), static_cast<uint8_t>(200 - i)};
            pass.everything = i == 1;
            pass.vertical = false;
            pass.lost = lostH.data();
            SubPass(m, SubPass::Axis::Horizontal, w).run(pass);
            pass.vertical = true;
            pass.lost = lostV.data();
            SubPass(m, SubPass::Axis::Vertical, w).run(pass);
            iterations = i;
            uint64_t lost = 0;
            for (std::size_t k = 0; k < maskRows; ++k) {
                lost |= lostH[k] | lostV[k];
                changed[k] = lostH[k] | lostV[k] | unusual[k];
                lostH[k] = 0;
                lostV[k] = 0;
            }
            if (lost == 0) {
                break;
            }
        }
    }
    mapToSkeleton(image.data(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
    return iterations;
}

void pruneSkeleton(int32_t width, int32_t height, int32_t firstColumn, int32_t firstRow,
                   int32_t endColumn, int32_t endRow, std::span<uint8_t> image) {
    const int32_t rows = rowsInImage(width, height, image.size());
    if (rows == 0) {
        return;
    }
    const Window win = clipWindow(width, rows, firstColumn, firstRow, endColumn, endRow);
    const std::ptrdiff_t w = width;
    const bool wide = avx2Available();
    for (int32_t y = win.firstRow; y < win.endRow; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        uint8_t* row = image.data() + rowStart;
        int32_t x = win.firstColumn;
        if (wide) {
            x = pruneRowAvx2(row, w, x, win.endColumn, image.size() - rowStart);
        }
#if defined(__SSE2__)
        x = pruneStretches<Sse2Lanes>(row, w, x, win.endColumn, image.size() - rowStart);
#endif
        // Stretches of 16 are searched for non-zero pixels at once: only the
        // pixel under the scan changes, and only to 0, so the bits of the
        // pixels after it stay valid.
        for (; x < win.endColumn && rowStart + static_cast<std::size_t>(x) + 16 <= image.size();
             x += 16) {
            uint32_t bits = nonZeroBits16(row + x);
            if (win.endColumn - x < 16) {
                bits &= (1u << (win.endColumn - x)) - 1u;
            }
            while (bits != 0) {
                const int32_t k = std::countr_zero(bits);
                bits &= bits - 1;
                prunePixel(row + x + k, w);
            }
        }
        for (; x < win.endColumn; ++x) {
            if (row[x] != 0) {
                prunePixel(row + x, w);
            }
        }
    }
}

void thinRidges(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image) {
    peelRidges(paddedWidth, paddedHeight, 8, 8, paddedWidth - 8, paddedHeight - 8, image);
    pruneSkeleton(paddedWidth, paddedHeight, 8, 8, paddedWidth - 8, paddedHeight - 8, image);
}

}  // namespace brellin
