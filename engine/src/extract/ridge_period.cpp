/*
 * Estimates one ridge period per 8 x 8 block of a padded grey image and returns how far the map's
 * mean lies from a reference. computeSignatures builds, for each interior block whose direction
 * class is not background, a smoothed profile of kSignatureLength entries. It reads along that
 * class's offsets around a window centre. measurePeriods finds alternating minima and maxima in
 * each profile, turns their spacing into a period or a status code, and then rejects values out of
 * line with their 5 x 5 neighbourhood. fillGaps runs four passes over the result, which is finally
 * stored one byte per block. RidgePeriodScratch keeps the buffers between calls.
 */
#include "extract/ridge_period.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace brellin {

namespace {

constexpr int32_t kBlockSize = 8;
// The returned deviation is |mean - 84.2| x kDeviationScale; a mean of 94.2 gives 10 / 9.6, about
// 1.04.
constexpr double kReferencePeriod = 84.2;
constexpr double kDeviationScale = 0.10416666666666667;  // 1 / 9.6

// Block (j, k) is stored at index j * columns + k; every pass below uses this row-major layout.
struct BlockGrid {
    int32_t columns;
    int32_t rows;
    size_t count() const { return static_cast<size_t>(columns) * static_cast<size_t>(rows); }
};

// Non-positive sizes give an empty grid, so every caller returns early. Otherwise the division
// truncates: a width of 100 gives 12 columns, and the last 4 pixel columns belong to no block.
BlockGrid gridOf(int32_t paddedWidth, int32_t paddedHeight) {
    if (paddedWidth <= 0 || paddedHeight <= 0) {
        return {0, 0};
    }
    return {paddedWidth / kBlockSize, paddedHeight / kBlockSize};
}

// Window centre of the signature of block index i along an axis with
// `blocks` blocks: pulled inwards in the first and last interior block.
int32_t windowCentre(int32_t i, int32_t blocks) {
    // With only three blocks, index 1 is also blocks - 2, and this branch wins (13 rather than
    // 12). With 10 blocks, block 8 is centred at 67 instead of 68.
    if (i == 1) {
        return 13;
    }
    if (i == blocks - 2) {
        return kBlockSize * i + 3;
    }
    return kBlockSize * i + 4;
}

// ---------------------------------------------------------------------------
// Period of one block from its smoothed signature

int32_t periodFromExtrema(const SignatureExtrema& extrema) {
    // The period is ten times the mean spacing of the extrema, counted in signature entries; fewer
    // than two extrema give no spacing.
    const int32_t count = extrema.count;
    if (count < 2) {
        return kPeriodUnusable;
    }
    int32_t minima = 0;
    int32_t maxima = 0;
    int32_t firstMinimum = 0, lastMinimum = 0, firstMaximum = 0, lastMaximum = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The kinds must alternate. findSignatureExtrema can still keep two minima in a row when
        // they are 3 or more entries apart, and such a block is rejected here.
        if (i > 0 && extrema.kind[i] == extrema.kind[i - 1]) {
            return kPeriodUnusable;
        }
        const int32_t pos = extrema.position[i];
        if (extrema.kind[i] == kSignatureMinimum) {
            firstMinimum = minima == 0 ? pos : firstMinimum;
            lastMinimum = pos;
            ++minima;
        } else {
            firstMaximum = maxima == 0 ? pos : firstMaximum;
            lastMaximum = pos;
            ++maxima;
        }
    }
    int32_t value = 0;
    if (minima >= 2) {
        // Minima at 3, 11 and 19 give 10 x 16 / 2 = 80. Minima are preferred over maxima when both
        // kinds repeat.
        value = 10 * (lastMinimum - firstMinimum) / (minima - 1);
    } else if (maxima >= 2) {
        value = 10 * (lastMaximum - firstMaximum) / (maxima - 1);
    } else {
        // With one of each kind, the two are half a period apart: positions 5 and 9 give 20 x 4 =
        // 80.
        value = 20 * (extrema.position[1] - extrema.position[0]);
    }
    // Periods outside kMinPeriod .. kMaxPeriod become kPeriodUnusable, so callers test value >=
    // kMinPeriod to tell a period from a code.
    return value < kMinPeriod || value > kMaxPeriod ? kPeriodUnusable : value;
}

// Rejects uneven spacing and faint extrema; the tolerances grow with the
// period.
int32_t checkRegularity(int32_t period, const SignatureExtrema& extrema, const uint8_t* signature) {
    // A period of 100 allows spacings to differ by 3 and needs a contrast of 25 between
    // neighbouring extrema.
    const int32_t tolerance = period <= 90 ? 2 : period <= 110 ? 3 : 4;
    const int32_t minContrast = period <= 90 ? 15 : 25;
    int32_t previousSpacing = 0;
    for (int32_t i = 1; i < extrema.count; ++i) {
        const int32_t spacing = extrema.position[i] - extrema.position[i - 1];
        // Each spacing is compared only with the one before it. With tolerance 2, spacings 8, 10,
        // 12 pass even though the first and last differ by 4.
        if (i >= 2 && std::abs(spacing - previousSpacing) > tolerance) {
            return kPeriodIrregular;
        }
        previousSpacing = spacing;
        // Contrast is the difference of the signature values at two adjacent extrema. Spacing is
        // checked before contrast, so a block failing both reports kPeriodIrregular.
        const int32_t contrast =
            std::abs(signature[extrema.position[i]] - signature[extrema.position[i - 1]]);
        if (contrast < minContrast) {
            return kPeriodFaint;
        }
    }
    return period;
}

// Class 0 reads eight neighbouring pixels of one row per entry (row 12 - n,
// columns -4 .. 3 from the window centre): the byte sums of two rows at a
// time. Only where every read lies inside the image.
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
constexpr bool kRowSignatureReads = true;
// Each iteration loads 8 bytes of row 12 - n and 8 bytes of the row below it in the same register,
// and fills two entries at once. kSignatureLength must therefore be even.
void horizontalSignature(const uint8_t* centre, int32_t width, uint16_t* raw) {
    const uint8_t* first = centre - 4;
    const __m128i zero = _mm_setzero_si128();
    for (int32_t n = 0; n < kSignatureLength; n += 2) {
        const uint8_t* upper = first + static_cast<std::ptrdiff_t>(12 - n) * width;
        const __m128i both =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper - width)));
        // The sum of absolute differences against zero adds each 8-byte half. Shifting right by 3
        // makes it the mean, at most 255. Word 4 is the low word of the upper half, which holds
        // the row for entry n + 1.
        const __m128i sums = _mm_srli_epi64(_mm_sad_epu8(both, zero), 3);
        raw[n] = static_cast<uint16_t>(_mm_cvtsi128_si32(sums));
        raw[n + 1] = static_cast<uint16_t>(_mm_extract_epi16(sums, 4));
    }
}
#else
constexpr bool kRowSignatureReads = false;
// This stub is never reached, because the condition in computeSignatures also tests
// kRowSignatureReads.
void horizontalSignature(const uint8_t*, int32_t, uint16_t*) {}
#endif

// ---------------------------------------------------------------------------
// Filling passes; each reads `in` and writes `out` (a copy of `in`).

void gaussianFill(BlockGrid grid, const std::vector<int32_t>& in, std::vector<int32_t>& out) {
    // Only interior blocks are written. Each one is filled at most once per pass, from `in`, so
    // fills in this pass never feed one another.
    for (int32_t j = 1; j <= grid.rows - 2; ++j) {
        for (int32_t k = 1; k <= grid.columns - 2; ++k) {
            // Entries that are not negative are kept as they are, zero included.
            if (in[static_cast<size_t>(j) * grid.columns + k] >= 0) {
                continue;
            }
            int32_t weights = 0;
            int32_t sum = 0;
            for (int32_t dy = -3; dy <= 3; ++dy) {
                const int32_t row = j + dy;
                // Neighbours may lie in the last row or column (index rows - 1) but never in row
                // or column 0.
                if (row < 1 || row > grid.rows - 1) {
                    continue;
                }
                for (int32_t dx = -3; dx <= 3; ++dx) {
                    const int32_t column = k + dx;
                    if (column < 1 || column > grid.columns - 1) {
                        continue;
                    }
                    const int32_t v = in[static_cast<size_t>(row) * grid.columns + column];
                    if (v > 0) {
                        const int32_t weight = kPeriodFillWeights[dy + 3][dx + 3];
                        weights += weight;
                        sum += weight * v;
                    }
                }
            }
            if (weights > 0) {
                // This is a truncating weighted mean of the positive neighbours. With no positive
                // value within three blocks, the entry stays negative, and the interpolation
                // passes handle it.
                out[static_cast<size_t>(j) * grid.columns + k] = sum / weights;
            }
        }
    }
}

// Each interior row is interpolated over its full width, so the border columns 0 and columns - 1
// are passed in as the line's ends.
void rowInterpolation(BlockGrid grid, const std::vector<int32_t>& in, std::vector<int32_t>& out) {
    for (int32_t j = 1; j <= grid.rows - 2; ++j) {
        const size_t offset = static_cast<size_t>(j) * grid.columns;
        interpolatePeriodLine(std::span(in).subspan(offset), std::span(out).subspan(offset), 1,
                              grid.columns);
    }
}

void columnInterpolation(BlockGrid grid, const std::vector<int32_t>& in,
                         std::vector<int32_t>& out) {
    // A column is a line with stride `columns`, starting at offset k, that runs over all rows.
    for (int32_t k = 1; k <= grid.columns - 2; ++k) {
        interpolatePeriodLine(std::span(in).subspan(k), std::span(out).subspan(k),
                              static_cast<size_t>(grid.columns), grid.rows);
    }
}

// Every nonzero interior entry becomes the truncating mean of the positive values in its 3 x 3
// window, the centre included; this also applies to entries that are still negative. For example,
// 80, 82 and 85 give 247 / 3 = 82.
void meanSmoothing(BlockGrid grid, const std::vector<int32_t>& in, std::vector<int32_t>& out) {
    for (int32_t j = 1; j <= grid.rows - 2; ++j) {
        for (int32_t k = 1; k <= grid.columns - 2; ++k) {
            if (in[static_cast<size_t>(j) * grid.columns + k] == 0) {
                continue;
            }
            int32_t sum = 0;
            int32_t count = 0;
            for (int32_t row = std::max(j - 1, 1); row <= std::min(j + 1, grid.rows - 1); ++row) {
                for (int32_t column = std::max(k - 1, 1);
                     column <= std::min(k + 1, grid.columns - 1); ++column) {
                    const int32_t v = in[static_cast<size_t>(row) * grid.columns + column];
                    if (v > 0) {
                        sum += v;
                        ++count;
                    }
                }
            }
            if (count > 0) {
                out[static_cast<size_t>(j) * grid.columns + k] = sum / count;
            }
        }
    }
}

}  // namespace

// Fills the non-positive gaps of one line, read with `stride`, from the positive runs around them.
// Interior gaps are interpolated linearly; a leading gap takes the first value after it; a
// trailing gap takes the last value before it. Position 0 is never read as a run end.
void interpolatePeriodLine(std::span<const int32_t> in, std::span<int32_t> out, size_t stride,
                           int32_t length) {
    if (length <= 0 || stride == 0) {
        return;
    }
    const size_t last = static_cast<size_t>(length - 1) * stride;
    // A line that would reach past either span leaves `out` untouched.
    if (in.size() <= last || out.size() <= last) {
        return;
    }
    auto at = [&](int32_t i) { return in[static_cast<size_t>(i) * stride]; };
    // Only entries that are nonzero in `in` are overwritten, so a zero gap stays zero.
    auto set = [&](int32_t i, int32_t v) {
        if (at(i) != 0) {
            out[static_cast<size_t>(i) * stride] = v;
        }
    };
    int32_t start = -1;
    for (int32_t i = 1; i <= length - 2; ++i) {
        const int32_t v = at(i);
        // A positive value right after a non-positive one ends a gap; i > 1 skips a run that
        // starts at position 1, which has no gap before it.
        if (v > 0 && i > 1 && at(i - 1) <= 0) {
            if (start >= 0) {
                // With start = 2 holding 80 and i = 6 holding 100, step = -20 / 4 = -5, so
                // positions 5, 4 and 3 receive 95, 90 and 85. The step truncates toward zero.
                const int32_t step = (at(start) - v) / (i - start);
                for (int32_t m = 1; m <= i - start - 1; ++m) {
                    set(i - m, v + m * step);
                }
            } else {
                // No run ended before this gap, so positions 1 .. i - 1 all take v.
                for (int32_t p = 1; p <= i - 1; ++p) {
                    set(p, v);
                }
            }
            start = -1;
        }
        // start marks the last positive entry before a gap. A one-entry run both closes the
        // earlier gap above and opens the next one here.
        if (v > 0 && at(i + 1) <= 0) {
            start = i;
        }
    }
    // The value of the last run is copied up to and including position length - 1, the line's
    // border entry.
    if (start >= 0) {
        for (int32_t p = start + 1; p <= length - 1; ++p) {
            set(p, at(start));
        }
    }
}

// Signatures are written only for interior blocks below kBackgroundDirectionClass; every other
// block's slice is left as it was.
void computeSignatures(int32_t paddedWidth, int32_t paddedHeight,
                       std::span<const uint8_t> paddedImage,
                       std::span<const uint8_t> directionClasses, std::span<uint8_t> signatures) {
    const BlockGrid grid = gridOf(paddedWidth, paddedHeight);
    // If any buffer is too small, or the grid is empty, nothing is written.
    if (grid.count() == 0 ||
        paddedImage.size() < static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight) ||
        directionClasses.size() < grid.count() ||
        signatures.size() < grid.count() * kSignatureLength) {
        return;
    }
    const SignatureOffsetTable& offsets = signatureOffsets();
    // The same offsets as distances in the image, for this width.
    std::array<std::array<int32_t, kSignatureLength * kSignatureReads>, kPeriodClasses> flat{};
    for (int32_t c = 0; c < kPeriodClasses; ++c) {
        for (int32_t n = 0; n < kSignatureLength; ++n) {
            for (int32_t m = 0; m < kSignatureReads; ++m) {
                const SignatureRead r = offsets[c][n][m];
                // Each read's (dy, dx) becomes one pointer offset for this width, so the fast path
                // adds centre[offset] with no row arithmetic.
                flat[c][n * kSignatureReads + m] = r.dy * paddedWidth + r.dx;
            }
        }
    }

    const uint8_t* image = paddedImage.data();
    // Two entries of slack on either side for the smoothing below.
    std::array<uint16_t, kSignatureLength + 4> rawSlots{};
    // raw[-2] .. raw[kSignatureLength + 1] stay inside rawSlots.
    uint16_t* raw = rawSlots.data() + 2;
    for (int32_t j = 1; j <= grid.rows - 2; ++j) {
        const int32_t yc = windowCentre(j, grid.rows);
        // The vertical reach depends only on the block row, so it is checked once per row.
        const bool rowsInside = yc - kSignatureReachBefore >= 0 &&
                                yc + kSignatureReachAfter <= paddedHeight - 1;
        for (int32_t k = 1; k <= grid.columns - 2; ++k) {
            const size_t block = static_cast<size_t>(j) * grid.columns + k;
            const uint8_t c = directionClasses[block];
            if (c >= kBackgroundDirectionClass) {
                continue;
            }
            const int32_t xc = windowCentre(k, grid.columns);
            const bool inside = rowsInside && xc - kSignatureReachBefore >= 0 &&
                                xc + kSignatureReachAfter <= paddedWidth - 1;
            // Class 0 uses the row reads when they are built in; every other class inside the
            // image uses the flat offsets.
            if (inside && c == 0 && kRowSignatureReads) {
                horizontalSignature(image + static_cast<size_t>(yc) * paddedWidth + xc, paddedWidth,
                                    raw);
            } else if (inside) {
                const uint8_t* centre = image + static_cast<size_t>(yc) * paddedWidth + xc;
                const int32_t* reads = flat[c].data();
                for (int32_t n = 0; n < kSignatureLength; ++n) {
                    int32_t sum = 0;
#pragma GCC unroll 8
                    for (int32_t m = 0; m < kSignatureReads; ++m) {
                        sum += centre[reads[n * kSignatureReads + m]];
                    }
                    // The shift by 3 turns the sum into the mean of eight reads.
                    raw[n] = static_cast<uint16_t>(sum >> 3);
                }
            } else {
                // Only a grid of three blocks along an axis is too small for
                // the window: its reads are held to the image.
                for (int32_t n = 0; n < kSignatureLength; ++n) {
                    int32_t sum = 0;
                    for (int32_t m = 0; m < kSignatureReads; ++m) {
                        const SignatureRead r = offsets[c][n][m];
                        // Near the image edge each read is clamped to the nearest pixel, so no
                        // read leaves the image.
                        const int32_t y = std::clamp(yc + r.dy, 0, paddedHeight - 1);
                        const int32_t x = std::clamp(xc + r.dx, 0, paddedWidth - 1);
                        sum += image[static_cast<size_t>(y) * paddedWidth + x];
                    }
                    raw[n] = static_cast<uint16_t>(sum >> 3);
                }
            }

            // Each entry n becomes the truncating mean of raw[n - 1 .. n + 1]; the two end entries
            // average only two values.
            uint8_t* s = signatures.data() + block * kSignatureLength;
            int32_t n = 1;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
            // Eight at a time: a sum of three is at most 765, where the high
            // half of sum x 21846 is exactly sum / 3.
            static_assert(kSignatureLength == 24, "entries 1 .. 16 in two steps of eight");
            // The vector loop runs for n = 1 and n = 9, which covers entries 1 .. 16; the scalar
            // loop below picks up n = 17 and finishes entries 17 .. 22.
            for (; n + 8 <= kSignatureLength - 1; n += 8) {
                auto load = [&](int32_t at) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + at));
                };
                const __m128i sum = _mm_add_epi16(_mm_add_epi16(load(n - 1), load(n)), load(n + 1));
                // For the largest sum, 765 x 21846 = 16712190, and its high 16 bits are 255 = 765
                // / 3. For every sum up to 765 the product truncates to the exact quotient.
                const __m128i third = _mm_mulhi_epu16(sum, _mm_set1_epi16(21846));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(s + n),
                                 _mm_packus_epi16(third, _mm_setzero_si128()));
            }
#endif
            // The two ends are written after the vector loop; the scalar loop continues from
            // whatever n the vector loop left.
            s[0] = static_cast<uint8_t>((raw[0] + raw[1]) >> 1);
            for (; n < kSignatureLength - 1; ++n) {
                s[n] = static_cast<uint8_t>((raw[n - 1] + raw[n] + raw[n + 1]) / 3);
            }
            s[kSignatureLength - 1] =
                static_cast<uint8_t>((raw[kSignatureLength - 2] + raw[kSignatureLength - 1]) >> 1);
        }
    }
}

namespace {

// Bit n - 1 set for every n in 1 .. kSignatureLength - 2 where the
// signature has a minimum (not above both neighbours, below one) no higher
// than 230, in minima; a maximum no lower than 20 likewise in maxima. The
// two shapes exclude each other.
void extremumShapes(std::span<const uint8_t, kSignatureLength> signature, uint32_t& minima,
                    uint32_t& maxima) {
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    // Lane i of a load at `from` tests entry n = from + 1 + i, so the mask bit i equals bit n - 1
    // when from is 0.
    static_assert(kSignatureLength == 24, "two overlapping stretches of 16");
    auto shapes = [&](int32_t from, uint32_t& low, uint32_t& high) {
        auto load = [&](int32_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(signature.data() + at));
        };
        const __m128i p = load(from);
        const __m128i v = load(from + 1);
        const __m128i q = load(from + 2);
        // Excluding lanes equal to both neighbours is the same as asking for a strict inequality
        // against at least one of them.
        const __m128i flat = _mm_and_si128(_mm_cmpeq_epi8(v, p), _mm_cmpeq_epi8(v, q));
        const __m128i notAbove = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, p), v),
                                               _mm_cmpeq_epi8(_mm_min_epu8(v, q), v));
        const __m128i notBelow = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, p), v),
                                               _mm_cmpeq_epi8(_mm_max_epu8(v, q), v));
        // SSE2 has no unsigned byte compare, so v <= 230 is tested as min(v, 230) == v, and v >=
        // 20 as max(v, 20) == v.
        const __m128i lowEnough = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(230))), v);
        const __m128i highEnough = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(20)), v);
        low = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(flat, _mm_and_si128(notAbove, lowEnough))));
        high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(flat, _mm_and_si128(notBelow, highEnough))));
    };
    uint32_t low0 = 0, high0 = 0, low1 = 0, high1 = 0;
    shapes(0, low0, high0);  // n = 1 .. 16
    // The second stretch is shifted by 6 to line up its bits with n - 1. Its loads end at entry
    // 23. Entries 7 .. 16 are tested twice with the same result, so OR-ing the masks is harmless.
    shapes(6, low1, high1);  // n = 7 .. 22
    minima = low0 | low1 << 6;
    maxima = high0 | high1 << 6;
#else
    minima = 0;
    maxima = 0;
    for (int32_t n = 1; n <= kSignatureLength - 2; ++n) {
        const int32_t p = signature[n - 1];
        const int32_t v = signature[n];
        const int32_t q = signature[n + 1];
        // A position can be a minimum or a maximum, never both: a minimum lies below one
        // neighbour, while a maximum is at least both.
        if (v <= p && v <= q && (v < p || v < q) && v <= 230) {
            minima |= 1u << (n - 1);
        } else if (v >= p && v >= q && (v > p || v > q) && v >= 20) {
            maxima |= 1u << (n - 1);
        }
    }
#endif
}

}  // namespace

// Candidates are visited in increasing position. A candidate is dropped when one of the last two
// kept entries has the same kind and lies fewer than 3 positions earlier.
SignatureExtrema findSignatureExtrema(std::span<const uint8_t, kSignatureLength> signature) {
    SignatureExtrema out;
    // True when the last or the last but one entry is of this kind and
    // less than 3 positions before n.
    auto recentlySeen = [&](int32_t kind, int32_t n) {
        for (int32_t back = 1; back <= 2 && back <= out.count; ++back) {
            const int32_t i = out.count - back;
            // Minima at 5 and 7 with no maximum kept between them: 7 - 5 = 2, so 7 is dropped.
            // With a maximum at 6 kept, 5 is still the last-but-one entry, and 7 is dropped all
            // the same.
            if (out.kind[i] == kind && n - out.position[i] < 3) {
                return true;
            }
        }
        return false;
    };
    // Positions in order; only those of the right shape and height can
    // become an entry.
    uint32_t minima = 0;
    uint32_t maxima = 0;
    extremumShapes(signature, minima, maxima);
    // Clearing the lowest set bit each turn walks the positions in order, and it stops once
    // kMaxSignatureExtrema entries are kept.
    for (uint32_t shapes = minima | maxima; shapes != 0 && out.count < kMaxSignatureExtrema;
         shapes &= shapes - 1) {
        const int32_t bit = __builtin_ctz(shapes);
        const int32_t n = bit + 1;
        const int32_t kind = (minima >> bit) & 1u ? kSignatureMinimum : kSignatureMaximum;
        if (!recentlySeen(kind, n)) {
            out.position[out.count] = static_cast<uint8_t>(n);
            out.kind[out.count] = kind;
            ++out.count;
        }
    }
    return out;
}

// First every block gets a period or a status code; then each non-negative measured value is
// compared with the mean of the positive values in its 5 x 5 window. Blocks outside the interior,
// or in the background, stay kPeriodNotEstimated.
void measurePeriods(int32_t paddedWidth, int32_t paddedHeight,
                    std::span<const uint8_t> directionClasses, std::span<const uint8_t> signatures,
                    std::span<int32_t> periodValues) {
    const BlockGrid grid = gridOf(paddedWidth, paddedHeight);
    if (grid.count() == 0 || directionClasses.size() < grid.count() ||
        signatures.size() < grid.count() * kSignatureLength || periodValues.size() < grid.count()) {
        return;
    }
    auto measured = [&](int32_t j, int32_t k) {
        return j >= 1 && j <= grid.rows - 2 && k >= 1 && k <= grid.columns - 2 &&
               directionClasses[static_cast<size_t>(j) * grid.columns + k] < kBackgroundDirectionClass;
    };

    // Only the first grid.count() entries are written; the rest of periodValues is left alone.
    std::fill(periodValues.begin(), periodValues.begin() + grid.count(), kPeriodNotEstimated);
    for (int32_t j = 1; j <= grid.rows - 2; ++j) {
        for (int32_t k = 1; k <= grid.columns - 2; ++k) {
            if (!measured(j, k)) {
                continue;
            }
            const size_t block = static_cast<size_t>(j) * grid.columns + k;
            const std::span<const uint8_t, kSignatureLength> signature(
                signatures.data() + block * kSignatureLength, kSignatureLength);
            const SignatureExtrema extrema = findSignatureExtrema(signature);
            int32_t value = periodFromExtrema(extrema);
            // Only real periods go on to the spacing and contrast checks; codes pass through
            // unchanged.
            if (value >= kMinPeriod) {
                value = checkRegularity(value, extrema, signature.data());
            }
            periodValues[block] = value;
        }
    }

    // Against the neighbourhood, in place: a block rejected here no longer
    // counts for the blocks after it. The positive values of the window's
    // rows are summed per column once per row; a rejection in the row takes
    // its value out of its column at once.
    const int32_t lastColumn = grid.columns - 1;
    std::vector<int32_t> columnSums(static_cast<size_t>(std::max(grid.columns, 0)), 0);
    std::vector<int32_t> columnCounts(columnSums.size(), 0);
    for (int32_t j = 1; j <= grid.rows - 2; ++j) {
        // Window rows are clamped to 1 .. rows - 1, and columns likewise to 1 .. lastColumn.
        const int32_t firstRow = std::max(j - 2, 1);
        const int32_t lastRow = std::min(j + 2, grid.rows - 1);
        for (int32_t column = 1; column <= lastColumn; ++column) {
            int32_t sum = 0;
            int32_t count = 0;
            for (int32_t row = firstRow; row <= lastRow; ++row) {
                const int32_t v = periodValues[static_cast<size_t>(row) * grid.columns + column];
                if (v > 0) {
                    sum += v;
                    ++count;
                }
            }
            // The column sums are rebuilt for each row from the current values, so rejections in
            // earlier rows are already gone from them.
            columnSums[column] = sum;
            columnCounts[column] = count;
        }
        for (int32_t k = 1; k <= grid.columns - 2; ++k) {
            const size_t block = static_cast<size_t>(j) * grid.columns + k;
            const int32_t value = periodValues[block];
            if (!measured(j, k) || value < 0) {
                continue;
            }
            // The centre itself is in its column's sum when positive.
            int32_t sum = value > 0 ? -value : 0;
            int32_t count = value > 0 ? -1 : 0;
            for (int32_t column = std::max(k - 2, 1); column <= std::min(k + 2, lastColumn);
                 ++column) {
                sum += columnSums[column];
                count += columnCounts[column];
            }
            // Neighbours 80, 80, 82 and 84 give 326 / 4 = 81; a value of 105 differs by 24, more
            // than 20, so it is rejected. A block with no positive neighbour is kept.
            if (count > 0 && std::abs(sum / count - value) > 20) {
                periodValues[block] = kPeriodOutOfLine;
                if (value > 0) {
                    // Later blocks in this row then see the window without the rejected value.
                    columnSums[k] -= value;
                    --columnCounts[k];
                }
            }
        }
    }
}

namespace {

// The four filling passes, each reading `in` and writing `out` (a copy of
// `in`); the result ends in `in`.
void fillGaps(BlockGrid grid, std::span<int32_t> periodValues, std::vector<int32_t>& in,
              std::vector<int32_t>& out) {
    // The passes run in a fixed order. The Gaussian fill covers gaps near measured blocks. Row and
    // column interpolation reach gaps further away, and the column pass sees the row results. The
    // mean pass then smooths everything.
    in.assign(periodValues.begin(), periodValues.begin() + grid.count());
    out = in;
    auto nextPass = [&](auto pass) {
        pass(grid, in, out);
        in = out;
    };
    nextPass(gaussianFill);
    nextPass(rowInterpolation);
    nextPass(columnInterpolation);
    nextPass(meanSmoothing);
    // Results go back into the caller's span; `in` and `out` keep their capacity for the next
    // call.
    std::copy(in.begin(), in.end(), periodValues.begin());
}

}  // namespace

// Runs the same four passes with buffers local to this call; an empty grid or a short span is left
// untouched.
void fillPeriodGaps(int32_t paddedWidth, int32_t paddedHeight, std::span<int32_t> periodValues) {
    const BlockGrid grid = gridOf(paddedWidth, paddedHeight);
    if (grid.count() == 0 || periodValues.size() < grid.count()) {
        return;
    }
    std::vector<int32_t> in;
    std::vector<int32_t> out;
    fillGaps(grid, periodValues, in, out);
}

// The mean of the nonzero bytes is taken; zero bytes are not counted.
double updatePeriodDeviation(std::span<const uint8_t> ridgePeriods) {
    int64_t sum = 0;
    int64_t count = 0;
    for (const uint8_t b : ridgePeriods) {
        if (b != 0) {
            sum += b;
            ++count;
        }
    }
    // With no nonzero byte the mean is taken as 255, giving |255 - 84.2| / 9.6, about 17.79.
    const double mean =
        count == 0 ? 255.0 : static_cast<double>(sum) / static_cast<double>(count);
    return std::fabs(mean - kReferencePeriod) * kDeviationScale;
}

// Allocates a fresh scratch for each call; the other overload lets repeated calls reuse the
// buffers.
double estimateRidgePeriods(int32_t paddedWidth, int32_t paddedHeight,
                            std::span<const uint8_t> paddedImage,
                            std::span<const uint8_t> directionClasses,
                            std::span<uint8_t> ridgePeriods) {
    RidgePeriodScratch scratch;
    return estimateRidgePeriods(paddedWidth, paddedHeight, paddedImage, directionClasses,
                                ridgePeriods, scratch);
}

double estimateRidgePeriods(int32_t paddedWidth, int32_t paddedHeight,
                            std::span<const uint8_t> paddedImage,
                            std::span<const uint8_t> directionClasses,
                            std::span<uint8_t> ridgePeriods, RidgePeriodScratch& scratch) {
    const BlockGrid grid = gridOf(paddedWidth, paddedHeight);
    // If a buffer is too small or the grid is empty, ridgePeriods is not written, and the result
    // is the 255-mean deviation, about 17.79.
    if (grid.count() == 0 ||
        paddedImage.size() < static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight) ||
        directionClasses.size() < grid.count() || ridgePeriods.size() < grid.count()) {
        // Nothing measured: the deviation of a map without any period.
        return updatePeriodDeviation({});
    }
    // Only the signatures of the measured blocks are written and read;
    // measurePeriods writes every value.
    scratch.signatures.resize(grid.count() * kSignatureLength);
    // The signature buffer is resized but not cleared; only measured blocks use their slices.
    scratch.values.resize(grid.count());
    computeSignatures(paddedWidth, paddedHeight, paddedImage, directionClasses, scratch.signatures);
    measurePeriods(paddedWidth, paddedHeight, directionClasses, scratch.signatures, scratch.values);
    const std::span<int32_t> values(scratch.values.data(), grid.count());
    // The span views scratch.values, so the filled values land there in place.
    fillGaps(grid, values, scratch.passIn, scratch.passOut);
    for (size_t i = 0; i < grid.count(); ++i) {
        // Only the low 8 bits are kept: a period of 84 stays 84, and -1 becomes 255.
        ridgePeriods[i] = static_cast<uint8_t>(values[i] & 0xFF);
    }
    // Only the grid's bytes count, even when ridgePeriods is longer.
    return updatePeriodDeviation(ridgePeriods.first(grid.count()));
}

}  // namespace brellin
