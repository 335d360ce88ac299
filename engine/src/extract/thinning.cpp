#include "extract/thinning.h"

#include <algorithm>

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

// One iteration's view of a pixel byte (see peelRidges).
struct Marks {
    uint8_t i;  // iteration number, the keep marker
    uint8_t e;  // 200 - i, the deletion value
    bool fore(uint8_t v) const { return v < i; }
    bool settled(uint8_t v) const { return v >= i; }
    bool old(uint8_t v) const { return v > e; }
    bool notOld(uint8_t v) const { return v <= e; }
};

// Sub-pass along one axis. `back` and `ahead` are the offsets of the
// neighbours along the axis (L / R, or U / D); `sideA` and `sideB` those
// across it, such that for the horizontal sub-pass sideA = U and sideB = D,
// and for the vertical one sideA = L and sideB = R. The rules of the two
// sub-passes are the same with the axes swapped:
//   horizontal: back L, ahead R, A = U, B = D, A-back = UL, A-ahead = UR,
//               B-back = DL, B-ahead = DR
//   vertical:   back U, ahead D, A = L, B = R, A-back = UL, A-ahead = DL,
//               B-back = UR, B-ahead = DR
// and the horizontal sub-pass's keep rule "UR, U, D, DR all settled" is
// "DL, L, R, DR" for the vertical one.
bool peelSubPass(uint8_t* image, int32_t width, const Window& win, const Marks& m,
                 std::ptrdiff_t back, std::ptrdiff_t ahead, std::ptrdiff_t sideA,
                 std::ptrdiff_t sideB) {
    const auto keep = static_cast<uint8_t>(m.i);
    const auto gone = static_cast<uint8_t>(m.e);
    bool deleted = false;
    for (int32_t y = win.firstRow; y < win.endRow; ++y) {
        uint8_t* row = image + static_cast<std::ptrdiff_t>(y) * width;
        for (int32_t x = win.firstColumn; x < win.endColumn; ++x) {
            uint8_t* p = row + x;
            if (!m.fore(*p)) {
                continue;
            }
            const uint8_t b = p[back];
            if (m.old(b)) {
                // Near edge (left, or top): keep with the marker, or delete.
                const uint8_t a = p[ahead];
                const uint8_t sa = p[sideA];
                const uint8_t sb = p[sideB];
                const bool kept = m.settled(a) ||
                                  (m.settled(p[sideA + ahead]) && m.settled(sa) &&
                                   m.settled(sb) && m.settled(p[sideB + ahead])) ||
                                  (m.settled(sa) && m.notOld(p[sideA + back])) ||
                                  (m.settled(sb) && m.notOld(p[sideB + back]));
                *p = kept ? keep : gone;
                deleted = deleted || !kept;
                continue;
            }
            const uint8_t a = p[ahead];
            if (m.old(a) && m.fore(b)) {
                // Far edge (right, or bottom): leave alone, or delete.
                const uint8_t sa = p[sideA];
                const uint8_t sb = p[sideB];
                const bool kept = (m.settled(p[sideB + back]) && m.settled(sb) &&
                                   m.settled(sa) && m.settled(p[sideA + back])) ||
                                  (m.settled(sb) && m.notOld(p[sideB + ahead])) ||
                                  (m.settled(sa) && m.notOld(p[sideA + ahead]));
                if (!kept) {
                    *p = gone;
                    deleted = true;
                }
            }
        }
    }
    return deleted;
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
        for (int32_t i = 1; i <= kMaxPeelIterations; ++i) {
            const Marks m{static_cast<uint8_t>(i), static_cast<uint8_t>(200 - i)};
            const bool first = peelSubPass(image.data(), width, win, m, -1, 1, -w, w);
            const bool second = peelSubPass(image.data(), width, win, m, -w, w, -1, 1);
            iterations = i;
            if (!first && !second) {
                break;
            }
        }
    }
    const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    for (std::size_t k = 0; k < total; ++k) {
        image[k] = image[k] < 100 ? 1 : 0;
    }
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
    for (int32_t y = win.firstRow; y < win.endRow; ++y) {
        uint8_t* row = image.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int32_t x = win.firstColumn; x < win.endColumn; ++x) {
            uint8_t* p = row + x;
            if (*p == 0) {
                continue;
            }
            const bool l = (p[-1] & 1) != 0;
            const bool r = (p[1] & 1) != 0;
            const bool u = (p[-w] & 1) != 0;
            const bool d = (p[w] & 1) != 0;
            const bool ul = (p[-w - 1] & 1) != 0;
            const bool ur = (p[-w + 1] & 1) != 0;
            const bool dl = (p[w - 1] & 1) != 0;
            const bool dr = (p[w + 1] & 1) != 0;
            const int32_t direct = int32_t{l} + int32_t{r} + int32_t{u} + int32_t{d};
            if ((l && u && !dr) || (l && d && !ur) || (r && d && !ul) || (r && u && !dl) ||
                direct >= 3) {
                *p = 0;
            }
        }
    }
}

void thinRidges(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image) {
    peelRidges(paddedWidth, paddedHeight, 8, 8, paddedWidth - 8, paddedHeight - 8, image);
    pruneSkeleton(paddedWidth, paddedHeight, 8, 8, paddedWidth - 8, paddedHeight - 8, image);
}

}  // namespace brellin
