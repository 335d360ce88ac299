#include "extract/minutiae_detection.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#define BRELLIN_SCHEDULE_SSE2 1
#endif

namespace brellin {

namespace {

// Counts of labelled points (endings, bifurcations, crossings) per block,
// with the processing state and, per block row, the row's best choice so
// that picking the next block does not rescan the whole grid.
class BlockSchedule {
public:
    BlockSchedule(const SkeletonImage& image, int32_t columns, int32_t rows)
        : image_(image),
          columns_(columns),
          rows_(rows),
          counts_(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0),
          done_(counts_.size(), 0),
          rowBest_(static_cast<std::size_t>(rows), -1) {
        countPixels(0, 0, columns_, rows_);
        for (int32_t r = 1; r + 1 < rows_; ++r) {
            updateRow(r);
        }
    }

    // The not-done inner block with the smallest non-zero count, first in
    // row-major order among equals; false when none is left.
    bool next(int32_t& row, int32_t& column) const {
        int32_t bestCount = 0;
        for (int32_t r = 1; r + 1 < rows_; ++r) {
            const int32_t c = rowBest_[static_cast<std::size_t>(r)];
            if (c < 0) {
                continue;
            }
            const int32_t count = counts_[index(r, c)];
            if (bestCount == 0 || count < bestCount) {
                bestCount = count;
                row = r;
                column = c;
            }
        }
        return bestCount != 0;
    }

    // Marks the block done and recounts the 3 x 3 blocks round it.
    void finish(int32_t row, int32_t column) {
        done_[index(row, column)] = 1;
        const int32_t r0 = std::max(row - 1, 0);
        const int32_t r1 = std::min(row + 2, rows_);
        const int32_t c0 = std::max(column - 1, 0);
        const int32_t c1 = std::min(column + 2, columns_);
        for (int32_t r = r0; r < r1; ++r) {
            for (int32_t c = c0; c < c1; ++c) {
                counts_[index(r, c)] = 0;
            }
        }
        countPixels(c0, r0, c1, r1);
        for (int32_t r = std::max(r0, 1); r < std::min(r1, rows_ - 1); ++r) {
            updateRow(r);
        }
    }

private:
    std::size_t index(int32_t r, int32_t c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(c);
    }

    // Adds the labelled points of blocks columns c0 .. c1 - 1, rows r0 ..
    // r1 - 1 (pixels 8 off the image edge only) to their counts.
    void countPixels(int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        const int32_t x0 = std::max(8 * c0, 8);
        const int32_t x1 = std::min(8 * c1, image_.width - 8);
        const int32_t y0 = std::max(8 * r0, 8);
        const int32_t y1 = std::min(8 * r1, image_.height - 8);
        for (int32_t by = y0; by < y1; by = (by / 8 + 1) * 8) {
            // The rows of one block row together.
            const int32_t byEnd = std::min((by / 8 + 1) * 8, y1);
            int32_t* counts = &counts_[index(by / 8, 0)];
            int32_t x = x0;
#if defined(BRELLIN_SCHEDULE_SSE2)
            // Sixteen pixels (two blocks: x0 is a multiple of 8) at a time:
            // per-byte sums of (label > 1) over the rows, then one sum per
            // eight bytes.
            const __m128i zero = _mm_setzero_si128();
            const __m128i two = _mm_set1_epi8(2);
            const __m128i one = _mm_set1_epi8(1);
            for (; x + 16 <= x1; x += 16) {
                __m128i sums = zero;
                for (int32_t y = by; y < byEnd; ++y) {
                    const __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(&image_.at(x, y)));
                    sums = _mm_add_epi8(
                        sums, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, two), v), one));
                }
                const __m128i pair = _mm_sad_epu8(sums, zero);
                counts[x / 8] += _mm_cvtsi128_si32(pair);
                counts[x / 8 + 1] += _mm_cvtsi128_si32(_mm_srli_si128(pair, 8));
            }
            if (x + 8 <= x1) {
                __m128i sums = zero;
                for (int32_t y = by; y < byEnd; ++y) {
                    const __m128i v =
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&image_.at(x, y)));
                    sums = _mm_add_epi8(
                        sums, _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, two), v), one));
                }
                counts[x / 8] += _mm_cvtsi128_si32(_mm_sad_epu8(sums, zero));
                x += 8;
            }
#endif
            for (int32_t y = by; y < byEnd; ++y) {
                const uint8_t* row = &image_.at(0, y);
                for (int32_t px = x; px < x1; ++px) {
                    counts[px / 8] += row[px] > 1 ? 1 : 0;
                }
            }
        }
    }

    void updateRow(int32_t r) {
        int32_t best = -1;
        for (int32_t c = 1; c + 1 < columns_; ++c) {
            const std::size_t i = index(r, c);
            if (done_[i] == 0 && counts_[i] != 0 &&
                (best < 0 || counts_[i] < counts_[index(r, best)])) {
                best = c;
            }
        }
        rowBest_[static_cast<std::size_t>(r)] = best;
    }

    const SkeletonImage& image_;
    int32_t columns_;
    int32_t rows_;
    std::vector<int32_t> counts_;
    std::vector<uint8_t> done_;
    std::vector<int32_t> rowBest_;
};

}  // namespace

namespace {

// The labelled skeleton as it was right after the first labelling, when
// that left every pixel of its window settled (see labelSkeleton). A pixel
// of that window whose 3 x 3 neighbourhood still holds those values is
// still settled, so relabelling a window of such pixels changes nothing.
class SettledSnapshot {
public:
    SettledSnapshot(const SkeletonImage& image, std::vector<uint8_t>& pixels, PixelWindow labelled)
        : image_(image), pixels_(pixels), labelled_(labelled) {
        pixels_.assign(image.pixels.begin(),
                       image.pixels.begin() + static_cast<std::ptrdiff_t>(
                                                  static_cast<std::size_t>(image.width) *
                                                  static_cast<std::size_t>(image.height)));
    }

    // True when labelSkeleton(x0, y0, x1, y1) would change nothing because
    // every pixel it looks at is known to be settled.
    bool unchanged(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        const auto [firstColumn, lastColumn, firstRow, lastRow] = labelSpan(image_, x0, y0, x1, y1);
        if (firstColumn > lastColumn || firstRow > lastRow) {
            return true;
        }
        if (firstColumn < labelled_.x0 || lastColumn >= labelled_.x1 || firstRow < labelled_.y0 ||
            lastRow >= labelled_.y1) {
            return false;
        }
        // The window and the ring round it as they were.
        const std::size_t length = static_cast<std::size_t>(lastColumn - firstColumn + 3);
        for (int32_t y = firstRow - 1; y <= lastRow + 1; ++y) {
            const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                                      static_cast<std::size_t>(firstColumn - 1);
            if (std::memcmp(image_.pixels.data() + start, pixels_.data() + start, length) != 0) {
                return false;
            }
        }
        return true;
    }

private:
    const SkeletonImage& image_;
    std::vector<uint8_t>& pixels_;
    PixelWindow labelled_;
};

void repairAndRelabel(const SkeletonImage& image, PixelWindow window,
                      const SettledSnapshot* snapshot) {
    // A repair that finds the image as an earlier run of it left it, having
    // changed nothing then, changes nothing again and is left out.
    const bool cut = removeSpurs(image, window, 14, 6);
    const bool joined = joinRidgeGaps(image, window);
    const bool cleaned = cleanBifurcations(image, window);
    const bool cutAgain = (cut || joined || cleaned) && removeSpurs(image, window, 14, 6);
    if (joined || cleaned || cutAgain) {
        joinRidgeGaps(image, window);
    }
    const PixelWindow relabel{window.x0 - 10, window.y0 - 10, window.x1 + 10, window.y1 + 10};
    if (snapshot != nullptr && snapshot->unchanged(relabel.x0, relabel.y0, relabel.x1, relabel.y1)) {
        return;
    }
    labelSkeleton(image, relabel.x0, relabel.y0, relabel.x1, relabel.y1);
}

}  // namespace

void repairBlockWindow(const SkeletonImage& image, PixelWindow window) {
    repairAndRelabel(image, window, nullptr);
}

void detectMinutiae(int32_t paddedWidth, int32_t paddedHeight, int32_t blockColumns,
                    int32_t blockRows, std::span<uint8_t> paddedImage,
                    std::span<const uint8_t> directionClasses) {
    std::vector<uint8_t> scratch;
    detectMinutiae(paddedWidth, paddedHeight, blockColumns, blockRows, paddedImage,
                   directionClasses, scratch);
}

void detectMinutiae(int32_t paddedWidth, int32_t paddedHeight, int32_t blockColumns,
                    int32_t blockRows, std::span<uint8_t> paddedImage,
                    std::span<const uint8_t>, std::vector<uint8_t>& scratch) {
    const SkeletonImage image{paddedWidth, paddedHeight, paddedImage};
    if (!image.valid()) {
        return;
    }
    const int32_t wp = paddedWidth;
    const int32_t hp = paddedHeight;
    const bool settled = labelSkeleton(image, 8, 8, wp - 8, hp - 8, &scratch);
    // The block grid never reaches beyond the image.
    const int32_t columns = std::min(blockColumns, (wp + 7) / 8);
    const int32_t rows = std::min(blockRows, (hp + 7) / 8);
    if (rows < 3 || columns < 1) {
        return;
    }
    // The first labelling's window as labelSkeleton clipped it.
    const PixelWindow labelled{std::max(8, 2), 8, std::min(wp - 8, wp - 1), std::min(hp - 8, hp - 1)};
    std::optional<SettledSnapshot> snapshot;
    if (settled) {
        snapshot.emplace(image, scratch, labelled);
    }
    BlockSchedule schedule(image, columns, rows);
    int32_t r = 0;
    int32_t c = 0;
    while (schedule.next(r, c)) {
        const PixelWindow window{std::max(8, 8 * c), std::max(8, 8 * r),
                                 std::min(wp - 8, 8 * c + 8), std::min(hp - 8, 8 * r + 8)};
        repairAndRelabel(image, window, snapshot ? &*snapshot : nullptr);
        schedule.finish(r, c);
    }
}

}  // namespace brellin
