#include "extract/direction_field.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

// Defining BRELLIN_SCALAR_ONLY (a checking build) selects the portable loops
// of this file, the pre-normalisation and the quality figure.
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#include <emmintrin.h>
#endif

#include "extract/direction_field_avx2.h"
#include "extract/direction_rule_lanes.h"
#include "extract/direction_tables.h"

namespace brellin {

namespace {

bool fits(int32_t width, int32_t height, size_t bytes) {
    return width > 0 && height > 0 &&
           bytes >= static_cast<size_t>(width) * static_cast<size_t>(height);
}

// ---------------------------------------------------------------------------
// Pixel directions

// The four directions sampled by the difference sums: 0, 30, 60 and 90.
constexpr int32_t kSampledDirections = 4;

// Absolute grey differences of every pixel of one row to its two neighbours
// along directions 0, 30, 60 and 90, as four values per pixel (out[4 x + k]
// for direction 30 k). The first and last row and column contribute 0.
void rowDifferences(int32_t width, int32_t height, const uint8_t* image, int32_t y,
                    uint16_t* out) {
    if (y <= 0 || y >= height - 1) {
        std::fill(out, out + kSampledDirections * width, uint16_t{0});
        return;
    }
    if (width > 0) {
        std::fill(out, out + kSampledDirections, uint16_t{0});
        std::fill(out + kSampledDirections * (width - 1), out + kSampledDirections * width,
                  uint16_t{0});
    }
    const uint8_t* above = image + static_cast<size_t>(y - 1) * width;
    const uint8_t* row = above + width;
    const uint8_t* below = row + width;
    int32_t x = 1;
    if (avx2Available()) {
        x = rowDifferencesAvx2(above, row, below, x, width, out);
    }
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    // 16 pixels at a time: |a - b| of bytes as the larger of the two
    // saturated differences, widened to 16 bits before the two are added,
    // then the four directions interleaved.
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    auto absDiff = [](__m128i a, __m128i b) {
        return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    };
    auto low = [&](__m128i first, __m128i second) {
        return _mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_unpacklo_epi8(second, zero));
    };
    auto high = [&](__m128i first, __m128i second) {
        return _mm_add_epi16(_mm_unpackhi_epi8(first, zero), _mm_unpackhi_epi8(second, zero));
    };
    auto store = [](uint16_t* target, __m128i d0, __m128i d1, __m128i d2, __m128i d3) {
        __m128i* t = reinterpret_cast<__m128i*>(target);
        const __m128i a = _mm_unpacklo_epi16(d0, d1);
        const __m128i b = _mm_unpacklo_epi16(d2, d3);
        const __m128i c = _mm_unpackhi_epi16(d0, d1);
        const __m128i d = _mm_unpackhi_epi16(d2, d3);
        _mm_storeu_si128(t, _mm_unpacklo_epi32(a, b));
        _mm_storeu_si128(t + 1, _mm_unpackhi_epi32(a, b));
        _mm_storeu_si128(t + 2, _mm_unpacklo_epi32(c, d));
        _mm_storeu_si128(t + 3, _mm_unpackhi_epi32(c, d));
    };
    for (; x + 17 <= width; x += 16) {
        const __m128i g = load(row + x);
        const __m128i a0 = absDiff(g, load(row + x - 1)), b0 = absDiff(g, load(row + x + 1));
        const __m128i a1 = absDiff(g, load(above + x - 1)), b1 = absDiff(g, load(below + x + 1));
        const __m128i a2 = absDiff(g, load(above + x)), b2 = absDiff(g, load(below + x));
        const __m128i a3 = absDiff(g, load(above + x + 1)), b3 = absDiff(g, load(below + x - 1));
        uint16_t* target = out + kSampledDirections * x;
        store(target, low(a0, b0), low(a1, b1), low(a2, b2), low(a3, b3));
        store(target + 32, high(a0, b0), high(a1, b1), high(a2, b2), high(a3, b3));
    }
#endif
    for (; x < width - 1; ++x) {
        const int32_t g = row[x];
        uint16_t* e = out + kSampledDirections * x;
        e[0] = static_cast<uint16_t>(std::abs(g - row[x - 1]) + std::abs(g - row[x + 1]));
        e[1] = static_cast<uint16_t>(std::abs(g - above[x - 1]) + std::abs(g - below[x + 1]));
        e[2] = static_cast<uint16_t>(std::abs(g - above[x]) + std::abs(g - below[x]));
        e[3] = static_cast<uint16_t>(std::abs(g - above[x + 1]) + std::abs(g - below[x - 1]));
    }
}

// sums[i] += entering[i] - leaving[i] (leaving may be null), modulo 2^16.
void accumulate16(uint16_t* sums, const uint16_t* entering, const uint16_t* leaving,
                  size_t count) {
    size_t i = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    auto load = [](const uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; i + 8 <= count; i += 8) {
        __m128i* target = reinterpret_cast<__m128i*>(sums + i);
        __m128i sum = _mm_add_epi16(_mm_loadu_si128(target), load(entering + i));
        if (leaving != nullptr) {
            sum = _mm_sub_epi16(sum, load(leaving + i));
        }
        _mm_storeu_si128(target, sum);
    }
#endif
    for (; i < count; ++i) {
        sums[i] = static_cast<uint16_t>(sums[i] + entering[i] - (leaving != nullptr ? leaving[i] : 0));
    }
}

// Sum of the values in the clipped window [x - radius, x + radius] for every
// x of a row, by a running sum along the row.
template <typename In>
void slidingRowSums(const In* values, int32_t width, int32_t radius, int32_t* out) {
    int32_t sum = 0;
    for (int32_t x = 0; x < std::min(radius, width); ++x) {
        sum += values[x];
    }
    // Window growing at the left edge, full, and shrinking at the right
    // edge (or both at once for rows narrower than the window).
    const int32_t fullFrom = std::min(radius + 1, width);
    const int32_t fullTo = std::max(width - radius, fullFrom);
    int32_t x = 0;
    for (; x < fullFrom; ++x) {
        if (x + radius < width) {
            sum += values[x + radius];
        }
        out[x] = sum;
    }
    for (; x < fullTo; ++x) {
        sum += values[x + radius] - values[x - radius - 1];
        out[x] = sum;
    }
    for (; x < width; ++x) {
        if (x + radius < width) {
            sum += values[x + radius];
        }
        sum -= values[x - radius - 1];
        out[x] = sum;
    }
}

// slidingRowSums for four interleaved rows of values (values[4 x + k]),
// into out[4 x + k].
void slidingRowSums4(const uint16_t* values, int32_t width, int32_t radius, int32_t* out) {
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    const __m128i zero = _mm_setzero_si128();
    auto at = [&](int32_t x) {
        return _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + kSampledDirections * x)),
            zero);
    };
    auto put = [&](int32_t x, __m128i sum) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kSampledDirections * x), sum);
    };
    __m128i sum = zero;
    for (int32_t x = 0; x < std::min(radius, width); ++x) {
        sum = _mm_add_epi32(sum, at(x));
    }
    const int32_t fullFrom = std::min(radius + 1, width);
    const int32_t fullTo = std::max(width - radius, fullFrom);
    int32_t x = 0;
    for (; x < fullFrom; ++x) {
        if (x + radius < width) {
            sum = _mm_add_epi32(sum, at(x + radius));
        }
        put(x, sum);
    }
    for (; x < fullTo; ++x) {
        sum = _mm_sub_epi32(_mm_add_epi32(sum, at(x + radius)), at(x - radius - 1));
        put(x, sum);
    }
    for (; x < width; ++x) {
        if (x + radius < width) {
            sum = _mm_add_epi32(sum, at(x + radius));
        }
        sum = _mm_sub_epi32(sum, at(x - radius - 1));
        put(x, sum);
    }
#else
    std::vector<uint16_t> lane(static_cast<size_t>(width));
    std::vector<int32_t> sums(static_cast<size_t>(width));
    for (int32_t k = 0; k < kSampledDirections; ++k) {
        for (int32_t x = 0; x < width; ++x) {
            lane[x] = values[kSampledDirections * x + k];
        }
        slidingRowSums(lane.data(), width, radius, sums.data());
        for (int32_t x = 0; x < width; ++x) {
            out[kSampledDirections * x + k] = sums[x];
        }
    }
#endif
}

// ---------------------------------------------------------------------------
// Smoothing along the directions

constexpr int32_t kKernelReach = 4;
constexpr int32_t kRingRows = 2 * kKernelReach + 1;

// A kernel tap as two row indices of the ring (rows y + dy and y - dy,
// counted from y - 4) and the column offset of the first pixel.
struct RingTap {
    int32_t upper;
    int32_t lower;
    int32_t dx;
    int32_t weight;
};

struct RingKernel {
    int32_t centre;
    int32_t tapCount;
    std::array<RingTap, kMaxKernelTaps> taps;
    int32_t reachX;  // largest |dx| and |dy| of the taps
    int32_t reachY;
};

constexpr int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

constexpr std::array<RingKernel, kDirectionCount> kRingKernels = [] {
        std::array<RingKernel, kDirectionCount> out{};
        const DirectionKernelTable& table = kDirectionKernels;
        for (int32_t d = 0; d < kDirectionCount; ++d) {
            out[d].centre = table[d].centre;
            out[d].tapCount = table[d].tapCount;
            for (int32_t t = 0; t < table[d].tapCount; ++t) {
                const DirectionKernelTap& tap = table[d].taps[t];
                out[d].taps[t] = {kKernelReach + tap.dy, kKernelReach - tap.dy, tap.dx,
                                  tap.weight};
                out[d].reachX = std::max(out[d].reachX, magnitude(tap.dx));
                out[d].reachY = std::max(out[d].reachY, magnitude(tap.dy));
            }
        }
        return out;
}();

// Mean of the 3 x 3 neighbourhood of (y, x) over the pixels inside the image.
uint8_t clippedMean3x3(const std::array<const uint8_t*, kRingRows>& rows, int32_t width,
                       int32_t x) {
    int32_t sum = 0;
    int32_t count = 0;
    for (int32_t r = kKernelReach - 1; r <= kKernelReach + 1; ++r) {
        if (rows[r] == nullptr) {
            continue;
        }
        for (int32_t cx = std::max(x - 1, 0); cx <= std::min(x + 1, width - 1); ++cx) {
            sum += rows[r][cx];
            ++count;
        }
    }
    return static_cast<uint8_t>(sum / count);
}

// The kernel near the image edge: taps outside the image leave both the sum
// and the divisor.
uint8_t clippedKernel(const std::array<const uint8_t*, kRingRows>& rows, int32_t width, int32_t x,
                      const RingKernel& kernel) {
    // Most pixels near the edge still have the whole kernel inside.
    if (x >= kernel.reachX && x + kernel.reachX < width &&
        rows[kKernelReach - kernel.reachY] != nullptr &&
        rows[kKernelReach + kernel.reachY] != nullptr) {
        int32_t sum = kernel.centre * rows[kKernelReach][x];
        for (int32_t t = 0; t < kernel.tapCount; ++t) {
            const RingTap& tap = kernel.taps[t];
            sum += tap.weight * (rows[tap.upper][x + tap.dx] + rows[tap.lower][x - tap.dx]);
        }
        return static_cast<uint8_t>(static_cast<uint32_t>(sum) / uint32_t{kKernelWeightTotal});
    }
    int32_t sum = kernel.centre * rows[kKernelReach][x];
    int32_t divisor = kernel.centre;
    for (int32_t t = 0; t < kernel.tapCount; ++t) {
        const RingTap& tap = kernel.taps[t];
        const int32_t xa = x + tap.dx;
        const int32_t xb = x - tap.dx;
        if (rows[tap.upper] != nullptr && xa >= 0 && xa < width) {
            sum += tap.weight * rows[tap.upper][xa];
            divisor += tap.weight;
        }
        if (rows[tap.lower] != nullptr && xb >= 0 && xb < width) {
            sum += tap.weight * rows[tap.lower][xb];
            divisor += tap.weight;
        }
    }
    return static_cast<uint8_t>(sum / divisor);
}

// The kernels again for pixels near the edge, read from rows with
// kKernelReach zero bytes on either side (rows outside the image all zero),
// so the sum needs no test; index kDirectionCount is the 3 x 3 mean. The
// divisor is the weight of the taps inside the image. With the distances mx
// and my (0 .. kKernelReach, kKernelReach when far enough) to the nearest
// column and row edge, it depends on which corner is near: the kernels are
// symmetric through their centre, so the upper left and lower right corners
// (and edges) share one, the upper right and lower left the other.
struct EdgeKernel {
    int32_t centre;
    std::array<int32_t, kMaxKernelTaps> dx;
    std::array<int32_t, kMaxKernelTaps> upper;  // ring rows of tap and mirror
    std::array<int32_t, kMaxKernelTaps> lower;
    std::array<int32_t, kMaxKernelTaps> weight;
    std::array<int32_t, kMaxKernelTaps> stripOffset;  // of the taps in rows 16 apart
    // divisor[opposite corner][mx][my]
    std::array<std::array<std::array<int32_t, kKernelReach + 1>, kKernelReach + 1>, 2> divisor;
    // sum / divisor as (sum x reciprocal) >> kEdgeShift (see below).
    std::array<std::array<std::array<uint64_t, kKernelReach + 1>, kKernelReach + 1>, 2> reciprocal;
};

// With m = floor(2^42 / d) + 1 and e = m d - 2^42 (0 < e <= d), for every
// sum n <= 255 d: n m / 2^42 = n / d + n e / (d 2^42), and the excess stays
// below 1 / d when n e < 2^42, which 255 d^2 < 2^42 ensures for every d
// below 2^17. Then floor(n m / 2^42) = floor(n / d), and n m < 2^64.
constexpr int32_t kEdgeShift = 42;
constexpr uint64_t edgeReciprocal(int32_t divisor) {
    return (uint64_t{1} << kEdgeShift) / static_cast<uint64_t>(divisor) + 1;
}

constexpr std::array<EdgeKernel, kDirectionCount + 1> kEdgeKernels = [] {
        std::array<EdgeKernel, kDirectionCount + 1> out{};
        const DirectionKernelTable& table = kDirectionKernels;
        for (int32_t d = 0; d <= kDirectionCount; ++d) {
            EdgeKernel& k = out[d];
            k.upper.fill(kKernelReach);
            k.lower.fill(kKernelReach);
            std::array<DirectionKernelTap, kMaxKernelTaps> taps{};
            int32_t tapCount = 0;
            if (d < kDirectionCount) {
                k.centre = table[d].centre;
                tapCount = table[d].tapCount;
                std::copy_n(table[d].taps.begin(), tapCount, taps.begin());
            } else {
                // The 3 x 3 mean: centre and four taps with their mirrors.
                k.centre = 1;
                tapCount = 4;
                taps[0].dy = 0, taps[0].dx = 1, taps[0].weight = 1;
                taps[1].dy = 1, taps[1].dx = 0, taps[1].weight = 1;
                taps[2].dy = 1, taps[2].dx = 1, taps[2].weight = 1;
                taps[3].dy = 1, taps[3].dx = -1, taps[3].weight = 1;
            }
            for (int32_t t = 0; t < tapCount; ++t) {
                k.dx[t] = taps[t].dx;
                k.upper[t] = kKernelReach + taps[t].dy;
                k.lower[t] = kKernelReach - taps[t].dy;
                k.weight[t] = taps[t].weight;
                k.stripOffset[t] = 16 * taps[t].dy + taps[t].dx;
            }
            for (int32_t opposite = 0; opposite < 2; ++opposite) {
                for (int32_t mx = 0; mx <= kKernelReach; ++mx) {
                    for (int32_t my = 0; my <= kKernelReach; ++my) {
                        // Near the left (opposite: right) and the top edge.
                        auto inside = [&](int32_t ox, int32_t oy) {
                            return (opposite != 0 ? ox <= mx : ox >= -mx) && oy >= -my;
                        };
                        int32_t divisor = k.centre;
                        for (int32_t t = 0; t < tapCount; ++t) {
                            divisor += inside(taps[t].dx, taps[t].dy) ? taps[t].weight : 0;
                            divisor += inside(-taps[t].dx, -taps[t].dy) ? taps[t].weight : 0;
                        }
                        k.divisor[opposite][mx][my] = divisor;
                        k.reciprocal[opposite][mx][my] = edgeReciprocal(divisor);
                    }
                }
            }
        }
        return out;
}();

// Every divisor of the edge kernels is positive and below 2^17, as the
// reciprocals need.
static_assert([] {
    for (const EdgeKernel& k : kEdgeKernels) {
        for (const auto& corner : k.divisor) {
            for (const auto& column : corner) {
                for (const int32_t d : column) {
                    if (d <= 0 || d >= (1 << 17)) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}());

// One pixel near the edge from zero-padded rows: p points at the pixel,
// offset[t] at tap t from it (its mirror at -offset[t]); mx, my and opposite
// as for EdgeKernel.
inline uint8_t edgePixel(const uint8_t* p, const std::array<int32_t, kMaxKernelTaps>& offset,
                         const EdgeKernel& k, int32_t mx, int32_t my, int32_t opposite) {
    int32_t sum = k.centre * p[0];
#pragma GCC unroll 9
    for (int32_t t = 0; t < kMaxKernelTaps; ++t) {
        sum += k.weight[t] * (p[offset[t]] + p[-offset[t]]);
    }
    return static_cast<uint8_t>(sum / k.divisor[opposite][mx][my]);
}

// Interpolates the direction between the pair of sampled directions with the
// smallest difference sums, and grades how clearly it stands out.
[[gnu::always_inline]] inline PixelDirection directionRule(int32_t s0, int32_t s1, int32_t s2,
                                                         int32_t s3, int32_t flatLimit) {
    const int32_t d1 = s1 * 85 / 100;
    const int32_t d3 = s3 * 85 / 100;
    const int32_t g = std::max(std::max(s0, d1), std::max(s2, d3));

    // Pairs in order (30, 60), (60, 90), (90, 0), (0, 30); a later pair
    // replaces the choice only when strictly smaller.
    int32_t best = d1 + s2;
    int32_t mid = 45;
    int32_t u = d1, a = s2, v = d3, w = s0;
    if (s2 + d3 < best) {
        best = s2 + d3;
        mid = 75;
        u = s2, a = d3, v = s0, w = d1;
    }
    if (d3 + s0 < best) {
        best = d3 + s0;
        mid = 105;
        u = d3, a = s0, v = d1, w = s2;
    }
    if (s0 + d1 < best) {
        mid = 15;
        u = s0, a = d1, v = s2, w = d3;
    }

    const int32_t den = u + a + v + w - 4 * g;
    if (den == 0) {
        return {kUndefinedDirection, 255};
    }
    const int32_t off = 15 * (3 * v + a - 3 * w - u) / den;
    int32_t direction = mid + off;
    if (direction == 120) {
        direction = 0;
    }

    if (g <= flatLimit) {
        return {static_cast<uint8_t>(direction), 255};
    }
    if (a < u) {
        u = a;
        v = w;
    }
    const int32_t c = (v - u) * (15 - std::abs(off)) / 30;
    u = c > u ? 0 : u - c;
    const int32_t clarity = v + c == 0 ? 255 : u * 255 / (v + c);
    return {static_cast<uint8_t>(direction), static_cast<uint8_t>(clarity)};
}

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
#define BRELLIN_DIRECTION_SSE2 1

// Truncating quotients of four int32 lanes through doubles: every value
// here is below 2^31 in magnitude, where the rounded double quotient
// truncates to exactly the integer quotient. Lanes with a zero divisor give
// an unspecified value.
inline __m128i quotient(__m128i num, __m128i den) {
    const __m128i numHigh = _mm_shuffle_epi32(num, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i denHigh = _mm_shuffle_epi32(den, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(num), _mm_cvtepi32_pd(den)));
    const __m128i high =
        _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(numHigh), _mm_cvtepi32_pd(denHigh)));
    return _mm_unpacklo_epi64(low, high);
}

// Truncating quotient of the products a x b by a constant (|a x b| < 2^31).
inline __m128i productQuotient(__m128i a, __m128i b, double divisor) {
    const __m128i aHigh = _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i bHigh = _mm_shuffle_epi32(b, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128d d = _mm_set1_pd(divisor);
    const __m128i low = _mm_cvttpd_epi32(
        _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(b)), d));
    const __m128i high = _mm_cvttpd_epi32(
        _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(aHigh), _mm_cvtepi32_pd(bHigh)), d));
    return _mm_unpacklo_epi64(low, high);
}

// x / 100 for four lanes 0 <= x < 2^31 as the high bits of x times a
// reciprocal: its error, times the largest x, stays below 2^38 / 100, the
// smallest distance of a quotient to the next integer.
constexpr uint64_t kHundredth = ((uint64_t{1} << 38) + 99) / 100;
static_assert(kHundredth < (uint64_t{1} << 32));
static_assert((kHundredth * 100 - (uint64_t{1} << 38)) * (uint64_t{1} << 31) < (uint64_t{1} << 38));

inline __m128i quotientBy100(__m128i x) {
    const __m128i reciprocal = _mm_set1_epi32(static_cast<int32_t>(kHundredth));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, reciprocal), 38);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), reciprocal), 38);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

struct Sse2DirectionLanes {
    using V = __m128i;
    static V add(V a, V b) { return _mm_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static V shiftLeft(V a) { return _mm_slli_epi32(a, N); }
    static V signOf(V a) { return _mm_srai_epi32(a, 31); }
    static V both(V a, V b) { return _mm_and_si128(a, b); }
    static V either(V a, V b) { return _mm_or_si128(a, b); }
    static V butNot(V a, V b) { return _mm_andnot_si128(b, a); }
    static V differ(V a, V b) { return _mm_xor_si128(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V greater(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V select(V mask, V ifSet, V otherwise) {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
    }
    static V maximum(V a, V b) { return select(greater(a, b), a, b); }
    static V splat(int32_t v) { return _mm_set1_epi32(v); }
    static V zero() { return _mm_setzero_si128(); }
    static V quotient(V num, V den) { return brellin::quotient(num, den); }
    static V productQuotient(V a, V b, double divisor) { return brellin::productQuotient(a, b, divisor); }
    static V quotientBy100(V x) { return brellin::quotientBy100(x); }
};
#endif

}  // namespace

void pixelDirectionsFromSums(std::span<const int32_t> sums, int32_t flatLimit,
                             std::span<uint8_t> directions, std::span<uint8_t> clarity) {
    const size_t count = std::min({sums.size() / kSampledDirections, directions.size(),
                                   clarity.size()});
    size_t x = 0;
    if (avx2Available()) {
        x = pixelDirectionsAvx2(sums.data(), count, flatLimit, directions.data(), clarity.data());
    }
#if defined(BRELLIN_DIRECTION_SSE2)
    const __m128i limit = _mm_set1_epi32(flatLimit);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    for (; x + 4 <= count; x += 4) {
        // Four pixels of four interleaved sums: transpose to one register
        // per sampled direction.
        const __m128i* p = reinterpret_cast<const __m128i*>(sums.data() + kSampledDirections * x);
        const __m128i r0 = _mm_loadu_si128(p), r1 = _mm_loadu_si128(p + 1);
        const __m128i r2 = _mm_loadu_si128(p + 2), r3 = _mm_loadu_si128(p + 3);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
        __m128i direction, clear;
        directionRuleLanes<Sse2DirectionLanes>(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                               _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3),
                                               limit, kUndefinedDirection, direction, clear);
        // Low bytes of the lanes, as the scalar casts keep them.
        const __m128i bytes = _mm_packus_epi16(
            _mm_packs_epi32(_mm_and_si128(direction, lowByte), _mm_and_si128(clear, lowByte)),
            _mm_setzero_si128());
        alignas(8) std::array<uint8_t, 8> packed;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(packed.data()), bytes);
        std::memcpy(directions.data() + x, packed.data(), 4);
        std::memcpy(clarity.data() + x, packed.data() + 4, 4);
    }
#endif
    for (; x < count; ++x) {
        const int32_t* s = sums.data() + kSampledDirections * x;
        const PixelDirection r = directionRule(s[0], s[1], s[2], s[3], flatLimit);
        directions[x] = r.direction;
        clarity[x] = r.clarity;
    }
}

PixelDirection pixelDirectionFromSums(int32_t s0, int32_t s1, int32_t s2, int32_t s3,
                                      int32_t flatLimit) {
    return directionRule(s0, s1, s2, s3, flatLimit);
}

void estimatePixelDirections(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> image,
                             std::span<uint8_t> directions, int32_t radius) {
    DirectionFieldScratch scratch;
    estimatePixelDirections(halfWidth, halfHeight, image, directions, radius, scratch);
}

void estimatePixelDirections(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> image,
                             std::span<uint8_t> directions, int32_t radius,
                             DirectionFieldScratch& scratch) {
    if (!fits(halfWidth, halfHeight, image.size()) ||
        !fits(halfWidth, halfHeight, directions.size()) || radius < 0 ||
        radius > kMaxDirectionRadius) {
        return;
    }
    const int32_t w = halfWidth;
    const int32_t h = halfHeight;
    const int32_t n = 2 * radius + 1;
    const int32_t flatLimit = 22 * n * n;

    // Differences of the rows inside the window plus the one leaving it.
    const int32_t ringRows = n + 1;
    const size_t rowValues = static_cast<size_t>(kSampledDirections) * w;
    // Each ring row is written when its row enters the window, before it is
    // read.
    std::vector<uint16_t>& ring = scratch.ring;
    ring.resize(static_cast<size_t>(ringRows) * rowValues);
    // A column sum is at most 510 x 65, well within 16 bits.
    std::vector<uint16_t>& columnSums = scratch.columnSums;
    columnSums.assign(rowValues, 0);
    std::vector<int32_t>& windowSums = scratch.windowSums;
    windowSums.resize(rowValues);
    // Clarity of the previous row, written back one row late: the
    // differences of the row entering the window still read it.
    std::vector<uint8_t>& pending = scratch.pending;
    pending.resize(w);
    std::vector<uint8_t>& rowDirections = scratch.rowDirections;
    rowDirections.resize(w);

    uint8_t* pixels = image.data();
    auto ringRow = [&](int32_t row) {
        return ring.data() + static_cast<size_t>(row % ringRows) * rowValues;
    };
    // The rows entering and leaving the window go into the column sums in
    // one pass (the ring holds both: it has a row more than the window).
    auto update = [&](int32_t entering, int32_t leaving) {
        const uint16_t* out = nullptr;
        if (leaving >= 0) {
            out = ringRow(leaving);
        }
        if (entering < h) {
            uint16_t* in = ringRow(entering);
            rowDifferences(w, h, pixels, entering, in);
            accumulate16(columnSums.data(), in, out, rowValues);
        } else if (out != nullptr) {
            // Only a row leaving, near the bottom.
            for (size_t i = 0; i < rowValues; ++i) {
                columnSums[i] = static_cast<uint16_t>(columnSums[i] - out[i]);
            }
        }
    };

    for (int32_t row = 0; row < std::min(radius, h); ++row) {
        update(row, -1);
    }
    for (int32_t y = 0; y < h; ++y) {
        update(y + radius, y - radius - 1);
        if (y > 0) {
            std::memcpy(pixels + static_cast<size_t>(y - 1) * w, pending.data(), w);
        }
        slidingRowSums4(columnSums.data(), w, radius, windowSums.data());
        uint8_t* dirRow = directions.data() + static_cast<size_t>(y) * w;
        pixelDirectionsFromSums(windowSums, flatLimit, rowDirections, pending);
        int32_t x = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        for (; x + 16 <= w; x += 16) {
            __m128i* target = reinterpret_cast<__m128i*>(dirRow + x);
            const __m128i background =
                _mm_and_si128(_mm_loadu_si128(target), _mm_set1_epi8(static_cast<char>(0x80)));
            _mm_storeu_si128(target, _mm_or_si128(background, _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(rowDirections.data() + x))));
        }
#endif
        for (; x < w; ++x) {
            dirRow[x] = static_cast<uint8_t>((dirRow[x] & kDirectionBackgroundBit) |
                                             rowDirections[x]);
        }
    }
    std::memcpy(pixels + static_cast<size_t>(h - 1) * w, pending.data(), w);
}

void markBackground(int32_t halfWidth, int32_t halfHeight, std::span<uint8_t> directions,
                    std::span<const uint8_t> clarity, int32_t radius) {
    if (!fits(halfWidth, halfHeight, directions.size()) ||
        !fits(halfWidth, halfHeight, clarity.size()) || radius < 0) {
        return;
    }
    const int32_t w = halfWidth;
    const int32_t h = halfHeight;
    const int32_t n = 2 * radius + 1;
    const int32_t threshold = n * n / 2;
    constexpr uint8_t kClearBelow = 205;

    std::vector<int32_t> columnCounts(w, 0);
    std::vector<int32_t> windowCounts(w);
    auto addRow = [&](int32_t row, int32_t sign) {
        const uint8_t* c = clarity.data() + static_cast<size_t>(row) * w;
        int32_t x = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Sixteen pixels at a time: -1 in the lanes of clear pixels, taken
        // away (or added when leaving).
        const __m128i below = _mm_set1_epi8(static_cast<char>(kClearBelow - 1));
        for (; x + 16 <= w; x += 16) {
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
            const __m128i clear = _mm_cmpeq_epi8(_mm_min_epu8(value, below), value);
            const __m128i low = _mm_unpacklo_epi8(clear, clear);
            const __m128i high = _mm_unpackhi_epi8(clear, clear);
            const __m128i lanes[4] = {_mm_unpacklo_epi16(low, low), _mm_unpackhi_epi16(low, low),
                                      _mm_unpacklo_epi16(high, high),
                                      _mm_unpackhi_epi16(high, high)};
            __m128i* counts = reinterpret_cast<__m128i*>(columnCounts.data() + x);
            for (int32_t k = 0; k < 4; ++k) {
                const __m128i count = _mm_loadu_si128(counts + k);
                _mm_storeu_si128(counts + k, sign > 0 ? _mm_sub_epi32(count, lanes[k])
                                                      : _mm_add_epi32(count, lanes[k]));
            }
        }
#endif
        for (; x < w; ++x) {
            columnCounts[x] += c[x] < kClearBelow ? sign : 0;
        }
    };

    for (int32_t row = 0; row < std::min(radius, h); ++row) {
        addRow(row, 1);
    }
    for (int32_t y = 0; y < h; ++y) {
        if (y + radius < h) {
            addRow(y + radius, 1);
        }
        if (y - radius - 1 >= 0) {
            addRow(y - radius - 1, -1);
        }
        slidingRowSums(columnCounts.data(), w, radius, windowCounts.data());
        uint8_t* dirRow = directions.data() + static_cast<size_t>(y) * w;
        int32_t x = 0;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
        // Sixteen at a time: counts (0 .. n^2) no greater than the threshold
        // give 0x80 bytes, ORed into the directions.
        const __m128i limit = _mm_set1_epi32(threshold);
        for (; x + 16 <= w; x += 16) {
            auto atMost = [&](int32_t from) {
                const __m128i* c = reinterpret_cast<const __m128i*>(windowCounts.data() + from);
                return _mm_packs_epi32(_mm_cmpgt_epi32(_mm_loadu_si128(c), limit),
                                       _mm_cmpgt_epi32(_mm_loadu_si128(c + 1), limit));
            };
            const __m128i above = _mm_packs_epi16(atMost(x), atMost(x + 8));
            __m128i* target = reinterpret_cast<__m128i*>(dirRow + x);
            const __m128i bits = _mm_andnot_si128(above, _mm_set1_epi8(static_cast<char>(0x80)));
            _mm_storeu_si128(target, _mm_or_si128(_mm_loadu_si128(target), bits));
        }
#endif
        for (; x < w; ++x) {
            if (windowCounts[x] <= threshold) {
                dirRow[x] |= kDirectionBackgroundBit;
            }
        }
    }
}

namespace {

// The 2 x 2 pixel group at p (rows y and y + 1, columns x and x + 1) of an
// image w bytes wide without a direction: each pixel becomes the truncated
// mean of its 3 x 3 neighbourhood, all read from the unfiltered rows.
void meanOfPixelGroup(const uint8_t* p, int32_t w, uint8_t* out0, uint8_t* out1) {
    const uint8_t* q = p + w;
    const int32_t c0 = p[-w - 1] + p[-1] + q[-1];
    const int32_t c1 = p[-w] + p[0] + q[0];
    const int32_t c2 = p[-w + 1] + p[1] + q[1];
    const int32_t c3 = p[-w + 2] + p[2] + q[2];
    const int32_t e0 = q[w - 1] - p[-w - 1];
    const int32_t e1 = q[w] - p[-w];
    const int32_t e2 = q[w + 1] - p[-w + 1];
    const int32_t e3 = q[w + 2] - p[-w + 2];
    out0[0] = static_cast<uint8_t>(static_cast<uint32_t>(c0 + c1 + c2) / 9u);
    out0[1] = static_cast<uint8_t>(static_cast<uint32_t>(c1 + c2 + c3) / 9u);
    out1[0] = static_cast<uint8_t>(static_cast<uint32_t>(c0 + c1 + c2 + e0 + e1 + e2) / 9u);
    out1[1] = static_cast<uint8_t>(static_cast<uint32_t>(c1 + c2 + c3 + e1 + e2 + e3) / 9u);
}

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
// smoothAlongDirections for even sizes of at least 12 x 12 on processors
// with AVX2: every 2 x 2 pixel group (rows y and y + 1, y even, columns x
// and x + 1, x even) shares one kernel. Patch words hold, for a column c,
// the bytes (r, c), (r + 1, c), (r, c + 1), (r + 1, c + 1) of the unfiltered
// image, 0 outside it; a patch row keeps the words of the even columns,
// then those of the odd ones, each with kMargin words on either side, so
// that the words of neighbouring groups lie side by side. The sums of the
// groups near the edge come from these zero-padded words and are divided
// by the weight of the taps inside the image.
void smoothEvenImageByGroups(int32_t w, int32_t h, uint8_t* pixels, const uint8_t* directions,
                             DirectionFieldScratch& scratch) {
    const int32_t hw = w / 2;
    constexpr int32_t kMargin = 3;
    const int32_t half = hw + 1;
    const int32_t region = half + 2 * kMargin;
    const int32_t stride = 2 * region;
    // Word of column 2 j + dx from the word of column 2 j.
    auto read = [&](int32_t dy, int32_t dx) {
        const int32_t column = (dx & 1) == 0 ? dx / 2 : region + (dx - 1) / 2;
        return dy * stride + column;
    };

    // The kernels, and the 3 x 3 mean as kernel kDirectionCount, as steps of
    // two taps: tap t of the edge kernel (centre first) reads at read[2 t]
    // and its mirror at read[2 t + 1].
    static_assert(2 * kSmoothingSteps == kMaxKernelTaps + 1);
    std::vector<SmoothingKernelSteps>& steps = scratch.steps;
    steps.resize(kDirectionCount + 1);
    for (int32_t d = 0; d <= kDirectionCount; ++d) {
        const EdgeKernel& k = kEdgeKernels[d];
        SmoothingKernelSteps& out = steps[d];
        for (int32_t t = 0; t < 2 * kSmoothingSteps; ++t) {
            const int32_t dy = t == 0 ? 0 : k.upper[t - 1] - kKernelReach;
            const int32_t dx = t == 0 ? 0 : k.dx[t - 1];
            out.read[2 * t] = read(dy, dx);
            out.read[2 * t + 1] = read(-dy, -dx);
            const uint32_t tapWeight = static_cast<uint32_t>(t == 0 ? k.centre : k.weight[t - 1]);
            const uint32_t mirrorWeight = t == 0 ? 0u : tapWeight;
            out.weightPair[t] = tapWeight | mirrorWeight << 16;
        }
    }

    // Patch rows y - 4 .. y + 4 of the current pair; row r sits in slot
    // r mod 10 and again 10 slots on. A patch row r reads image rows r and
    // r + 1, which are still unfiltered when it is built: the pair y writes
    // rows y and y + 1 only after building rows up to y + 4.
    constexpr int32_t kPatchSlots = kRingRows + 1;
    // Every slot is built before it is read.
    std::vector<uint32_t>& patches = scratch.patches;
    patches.resize(static_cast<size_t>(2 * kPatchSlots) * stride);
    std::vector<uint8_t>& zeroRow = scratch.zeroRow;
    zeroRow.assign(static_cast<size_t>(w) + 32, 0);
    auto imageRow = [&](int32_t r) {
        return r >= 0 && r < h ? pixels + static_cast<size_t>(r) * w : zeroRow.data();
    };
    auto slotOf = [&](int32_t r) { return (r + 2 * kPatchSlots) % kPatchSlots; };
    auto buildPatchRow = [&](int32_t r) {
        const uint8_t* a = imageRow(r);
        const uint8_t* b = imageRow(r + 1);
        uint32_t* even = patches.data() + static_cast<size_t>(slotOf(r)) * stride + kMargin;
        uint32_t* odd = even + region;
        auto word = [&](int32_t c) {
            auto at = [&](const uint8_t* row, int32_t column) {
                return column >= 0 && column < w ? static_cast<uint32_t>(row[column]) : 0u;
            };
            return at(a, c) | at(b, c) << 8 | at(a, c + 1) << 16 | at(b, c + 1) << 24;
        };
        int32_t j = -kMargin;
        for (; j < 0; ++j) {
            even[j] = word(2 * j);
            odd[j] = word(2 * j + 1);
        }
        // The byte pairs of a and b interleaved are the words of columns
        // 0, 2, 4, ..; from a + 1 and b + 1 those of 1, 3, 5, ...
        for (; 2 * j + 17 <= w; j += 8) {
            const int32_t c = 2 * j;
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c + 1));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(even + j), _mm_unpacklo_epi8(a0, b0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(even + j + 4), _mm_unpackhi_epi8(a0, b0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + j), _mm_unpacklo_epi8(a1, b1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + j + 4), _mm_unpackhi_epi8(a1, b1));
        }
        for (; j < half + kMargin; ++j) {
            even[j] = word(2 * j);
            odd[j] = word(2 * j + 1);
        }
        std::memcpy(even - kMargin + static_cast<size_t>(kPatchSlots) * stride, even - kMargin,
                    sizeof(uint32_t) * stride);
    };

    // Group sums near the edge, divided pixel by pixel.
    std::vector<int32_t>& sums = scratch.groupSums;
    sums.resize(2 * static_cast<size_t>(w) + 8);
    auto edgeGroups = [&](const uint32_t* centre, const uint8_t* dirRow, int32_t y, int32_t from,
                          int32_t to) {
        sumPixelGroupsAvx2(centre, dirRow, steps.data(), sums.data(), from, to);
        for (int32_t row = y; row <= y + 1; ++row) {
            const int32_t my = std::min({row, h - 1 - row, kKernelReach});
            const bool nearTop = row <= h - 1 - row;
            uint8_t* out = pixels + static_cast<size_t>(row) * w;
            for (int32_t x = from; x <= to; ++x) {
                const int32_t mx = std::min({x, w - 1 - x, kKernelReach});
                const int32_t opposite = (x <= w - 1 - x) != nearTop ? 1 : 0;
                const int32_t d = std::min<int32_t>(dirRow[x / 2] & kDirectionValueBits, kDirectionCount);
                // sums[2 x0 ..]: (y, x0), (y + 1, x0), (y, x0 + 1), (y + 1, x0 + 1).
                const int32_t sum = sums[static_cast<size_t>(2 * (x & ~1) + 2 * (x & 1) + (row - y))];
                out[x] = static_cast<uint8_t>(
                    (static_cast<uint64_t>(sum) * kEdgeKernels[d].reciprocal[opposite][mx][my]) >>
                    kEdgeShift);
            }
        }
    };

    int32_t patchesBuilt = -kKernelReach;
    const int32_t lastInner = w - 1 - kKernelReach;
    for (int32_t y = 0; y < h; y += 2) {
        for (; patchesBuilt <= y + kKernelReach; ++patchesBuilt) {
            buildPatchRow(patchesBuilt);
        }
        const uint32_t* centre = patches.data() +
                                 static_cast<size_t>(slotOf(y - kKernelReach) + kKernelReach) * stride +
                                 kMargin;
        const uint8_t* dirRow = directions + static_cast<size_t>(y / 2) * hw;
        const bool inside = y >= kKernelReach && y + 1 <= h - 1 - kKernelReach;
        if (!inside) {
            edgeGroups(centre, dirRow, y, 0, w - 1);
            continue;
        }
        uint8_t* out0 = pixels + static_cast<size_t>(y) * w;
        uint8_t* out1 = out0 + w;
        int32_t x = kKernelReach;
        while (true) {
            x = smoothPixelGroupsAvx2(centre, dirRow, steps.data(), out0, out1, x, lastInner);
            if (x + 1 > lastInner) {
                break;
            }
            // A group without a direction: the 3 x 3 mean of each pixel.
            sumPixelGroupsAvx2(centre, dirRow, steps.data(), sums.data(), x, x + 1);
            const int32_t* s = sums.data() + 2 * x;
            out0[x] = static_cast<uint8_t>(static_cast<uint32_t>(s[0]) / 9u);
            out1[x] = static_cast<uint8_t>(static_cast<uint32_t>(s[1]) / 9u);
            out0[x + 1] = static_cast<uint8_t>(static_cast<uint32_t>(s[2]) / 9u);
            out1[x + 1] = static_cast<uint8_t>(static_cast<uint32_t>(s[3]) / 9u);
            x += 2;
        }
        edgeGroups(centre, dirRow, y, 0, kKernelReach - 1);
        edgeGroups(centre, dirRow, y, x, w - 1);
    }
}
#endif

}  // namespace

void smoothAlongDirections(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image,
                           std::span<const uint8_t> directions) {
    DirectionFieldScratch scratch;
    smoothAlongDirections(paddedWidth, paddedHeight, image, directions, scratch);
}

void smoothAlongDirections(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> image,
                           std::span<const uint8_t> directions,
                           [[maybe_unused]] DirectionFieldScratch& scratch) {
    const int32_t w = paddedWidth;
    const int32_t h = paddedHeight;
    const int32_t hw = w / 2;
    const int32_t hh = h / 2;
    if (!fits(w, h, image.size()) || !fits(hw, hh, directions.size())) {
        return;
    }
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    if (w % 2 == 0 && h % 2 == 0 && w >= 12 && h >= 12 && avx2Available()) {
        smoothEvenImageByGroups(w, h, image.data(), directions.data(), scratch);
        return;
    }
#endif
    const std::array<RingKernel, kDirectionCount>& kernels = kRingKernels;

    // Unfiltered copies of rows y - 4 .. y + 5 (the windows of two output
    // rows). Row r sits in slot r mod 10 and again in slot r mod 10 + 10, so
    // the rows around any y lie one after the other from slot (y - 4) mod 10.
    constexpr int32_t kSlots = kRingRows + 1;
    std::vector<uint8_t> ring(static_cast<size_t>(2 * kSlots) * w);
    uint8_t* pixels = image.data();
    int32_t kept = 0;
    auto keepUpTo = [&](int32_t last) {
        for (; kept <= std::min(last, h - 1); ++kept) {
            const uint8_t* source = pixels + static_cast<size_t>(kept) * w;
            const size_t slot = static_cast<size_t>(kept % kSlots);
            std::memcpy(ring.data() + slot * w, source, w);
            std::memcpy(ring.data() + (slot + kSlots) * w, source, w);
        }
    };
    // Centre of row y in the ring, for rows whose whole window exists.
    auto centreOf = [&](int32_t y) {
        return ring.data() + static_cast<size_t>((y - kKernelReach) % kSlots + kKernelReach) * w;
    };
    // Odd sizes have no half-resolution pixel for the last row or column:
    // they use the nearest one.
    auto directionRow = [&](int32_t y) {
        return directions.data() + static_cast<size_t>(std::min(y / 2, hh - 1)) * hw;
    };

    // One row, pixel by pixel, with the taps outside the image left out.
    std::array<const uint8_t*, kRingRows> rows{};
    auto smoothRow = [&](int32_t y) {
        for (int32_t k = 0; k < kRingRows; ++k) {
            const int32_t row = y - kKernelReach + k;
            rows[k] = row >= 0 && row < h
                          ? ring.data() + static_cast<size_t>(row % kSlots) * w
                          : nullptr;
        }
        const uint8_t* dirRow = directionRow(y);
        uint8_t* out = pixels + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t d = dirRow[std::min(x / 2, hw - 1)] & kDirectionValueBits;
            // No direction (127; 120 .. 126 do not occur): 3 x 3 mean.
            out[x] = d >= kDirectionCount ? clippedMean3x3(rows, w, x)
                                          : clippedKernel(rows, w, x, kernels[d]);
        }
    };

#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
    // Every 2 x 2 group of pixels is filtered at once. A patch row holds, for
    // every column c of an image row r, the four bytes (r, c), (r + 1, c),
    // (r, c + 1), (r + 1, c + 1) of the unfiltered image, so one 32-bit read
    // at (y + dy, x + dx) gives a tap's pixels for all four outputs and one at
    // (y - dy, x - dx) those of its mirror. Tap 0 is the centre, with no
    // mirror; unused taps weigh 0.
    constexpr int32_t kPatchTaps = kMaxKernelTaps + 1;
    struct PatchKernel {
        std::array<int32_t, kPatchTaps> offset;
        __m128i weight[kPatchTaps];  // (tap, mirror) int16 pairs
    };
    std::vector<PatchKernel> patchKernels(kDirectionCount);
    for (int32_t d = 0; d < kDirectionCount; ++d) {
        PatchKernel& pk = patchKernels[d];
        pk.offset.fill(0);
        for (__m128i& weight : pk.weight) {
            weight = _mm_setzero_si128();
        }
        pk.weight[0] = _mm_set1_epi32(kernels[d].centre);
        for (int32_t t = 0; t < kernels[d].tapCount; ++t) {
            const RingTap& tap = kernels[d].taps[t];
            pk.offset[t + 1] = (tap.upper - kKernelReach) * w + tap.dx;
            pk.weight[t + 1] = _mm_set1_epi16(static_cast<int16_t>(tap.weight));
        }
    }
    // Patch rows y - 4 .. y + 4 of the current pair, built from the ring of
    // unfiltered rows; row r sits in slot r mod 10 and again 10 slots on.
    constexpr int32_t kPatchSlots = kRingRows + 1;
    std::vector<uint32_t> patches(static_cast<size_t>(2 * kPatchSlots) * w);
    int32_t patchesBuilt = 0;
    auto buildPatchRow = [&](int32_t r) {
        const uint8_t* a = ring.data() + static_cast<size_t>(r % kSlots) * w;
        const uint8_t* b = ring.data() + static_cast<size_t>((r + 1) % kSlots) * w;
        uint32_t* out = patches.data() + static_cast<size_t>(r % kPatchSlots) * w;
        int32_t c = 0;
        for (; c + 17 <= w; c += 16) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c + 1));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c + 1));
            const __m128i lo0 = _mm_unpacklo_epi8(a0, b0);
            const __m128i lo1 = _mm_unpacklo_epi8(a1, b1);
            const __m128i hi0 = _mm_unpackhi_epi8(a0, b0);
            const __m128i hi1 = _mm_unpackhi_epi8(a1, b1);
            __m128i* o = reinterpret_cast<__m128i*>(out + c);
            _mm_storeu_si128(o, _mm_unpacklo_epi16(lo0, lo1));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo0, lo1));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi0, hi1));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi0, hi1));
        }
        for (; c < w; ++c) {
            const uint32_t right = c + 1 < w ? static_cast<uint32_t>(a[c + 1]) << 16 |
                                                   static_cast<uint32_t>(b[c + 1]) << 24
                                             : 0u;
            out[c] = static_cast<uint32_t>(a[c]) | static_cast<uint32_t>(b[c]) << 8 | right;
        }
        std::memcpy(out + static_cast<size_t>(kPatchSlots) * w, out, sizeof(uint32_t) * w);
    };

    auto smoothRowPair = [&](int32_t y) {
        for (int32_t r = std::max(patchesBuilt, y - kKernelReach); r <= y + kKernelReach; ++r) {
            buildPatchRow(r);
        }
        patchesBuilt = y + kKernelReach + 1;
        const uint8_t* centre = centreOf(y);
        const uint32_t* patchCentre =
            patches.data() + static_cast<size_t>((y - kKernelReach) % kPatchSlots + kKernelReach) * w;
        const uint8_t* dirRow = directionRow(y);
        uint8_t* out0 = pixels + static_cast<size_t>(y) * w;
        uint8_t* out1 = out0 + w;
        const __m128i zero = _mm_setzero_si128();
        // sum / kKernelWeightTotal as the high bits of sum x kReciprocal,
        // exact for every sum below 256 x the total (see kSmoothReciprocal).
        const __m128i reciprocal = _mm_set1_epi32(static_cast<int32_t>(kSmoothReciprocal));
        int32_t x = kKernelReach;
        for (; x + 1 <= w - 1 - kKernelReach; x += 2) {
            const uint8_t d = dirRow[x / 2] & kDirectionValueBits;
            if (d >= kDirectionCount) {
                meanOfPixelGroup(centre + x, w, out0 + x, out1 + x);
                continue;
            }
            const PatchKernel& k = patchKernels[d];
            const uint32_t* pc = patchCentre + x;
            __m128i acc = zero;
#pragma GCC unroll 10
            for (int32_t t = 0; t < kPatchTaps; ++t) {
                const int32_t o = k.offset[t];
                const __m128i tap = _mm_cvtsi32_si128(static_cast<int32_t>(pc[o]));
                const __m128i mirror = _mm_cvtsi32_si128(static_cast<int32_t>(pc[-o]));
                const __m128i pair = _mm_unpacklo_epi8(_mm_unpacklo_epi8(tap, mirror), zero);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, k.weight[t]));
            }
            // Lanes (y, x), (y + 1, x), (y, x + 1), (y + 1, x + 1).
            const __m128i even = _mm_srli_epi64(_mm_mul_epu32(acc, reciprocal), kSmoothShift);
            const __m128i odd = _mm_srli_epi64(
                _mm_mul_epu32(_mm_srli_epi64(acc, 32), reciprocal), kSmoothShift);
            const __m128i quotients = _mm_shuffle_epi32(
                _mm_or_si128(even, _mm_slli_epi64(odd, 32)), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i words = _mm_packs_epi32(quotients, quotients);
            const uint32_t bytes =
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
            const uint16_t upper = static_cast<uint16_t>(bytes);
            const uint16_t lower = static_cast<uint16_t>(bytes >> 16);
            std::memcpy(out0 + x, &upper, 2);
            std::memcpy(out1 + x, &lower, 2);
        }
        return x;
    };
#else
    // Every kernel with all nine taps as distances from the centre pixel in
    // the ring below (rows w apart); unused taps weigh 0.
    struct FlatKernel {
        int32_t centre;
        std::array<int32_t, kMaxKernelTaps> offset;
        std::array<int32_t, kMaxKernelTaps> weight;
    };
    std::array<FlatKernel, kDirectionCount> flat{};
    for (int32_t d = 0; d < kDirectionCount; ++d) {
        flat[d].centre = kernels[d].centre;
        for (int32_t t = 0; t < kernels[d].tapCount; ++t) {
            const RingTap& tap = kernels[d].taps[t];
            flat[d].offset[t] = (tap.upper - kKernelReach) * w + tap.dx;
            flat[d].weight[t] = tap.weight;
        }
    }

    // Rows y and y + 1 (y even) share their directions: inside the image
    // every 2 x 2 group of pixels shares one kernel.
    auto smoothRowPair = [&](int32_t y) {
        const uint8_t* centre = centreOf(y);
        const uint8_t* dirRow = directionRow(y);
        uint8_t* out0 = pixels + static_cast<size_t>(y) * w;
        uint8_t* out1 = out0 + w;
        int32_t x = kKernelReach;
        for (; x + 1 <= w - 1 - kKernelReach; x += 2) {
            const uint8_t d = dirRow[x / 2] & kDirectionValueBits;
            const uint8_t* p = centre + x;
            const uint8_t* q = p + w;
            if (d >= kDirectionCount) {
                meanOfPixelGroup(p, w, out0 + x, out1 + x);
                continue;
            }
            const FlatKernel& k = flat[d];
            int32_t s00 = k.centre * p[0];
            int32_t s01 = k.centre * p[1];
            int32_t s10 = k.centre * q[0];
            int32_t s11 = k.centre * q[1];
#pragma GCC unroll 9
            for (int32_t t = 0; t < kMaxKernelTaps; ++t) {
                const int32_t o = k.offset[t];
                const int32_t wt = k.weight[t];
                s00 += wt * (p[o] + p[-o]);
                s01 += wt * (p[o + 1] + p[1 - o]);
                s10 += wt * (q[o] + q[-o]);
                s11 += wt * (q[o + 1] + q[1 - o]);
            }
            constexpr uint32_t kTotal = kKernelWeightTotal;
            out0[x] = static_cast<uint8_t>(static_cast<uint32_t>(s00) / kTotal);
            out0[x + 1] = static_cast<uint8_t>(static_cast<uint32_t>(s01) / kTotal);
            out1[x] = static_cast<uint8_t>(static_cast<uint32_t>(s10) / kTotal);
            out1[x + 1] = static_cast<uint8_t>(static_cast<uint32_t>(s11) / kTotal);
        }
        return x;
    };
#endif

    // Zero-padded copies for the pixels near the edge (images of at least
    // 12 x 12, so that no pixel is near both edges of one axis).
    const bool padEdges = w >= 12 && h >= 12;
    const std::array<EdgeKernel, kDirectionCount + 1>& edgeKernel = kEdgeKernels;
    auto edgeKernelAt = [&](const uint8_t* dirRow, int32_t x) {
        const uint8_t d = dirRow[std::min(x / 2, hw - 1)] & kDirectionValueBits;
        return std::min<int32_t>(d, kDirectionCount);
    };
    // A whole row near the top or bottom: the nine window rows padded.
    const int32_t paddedStride = w + 2 * kKernelReach;
    std::vector<uint8_t> paddedRows(padEdges ? static_cast<size_t>(kRingRows) * paddedStride : 0);
    std::vector<std::array<int32_t, kMaxKernelTaps>> rowOffset(padEdges ? kDirectionCount + 1 : 0);
    for (size_t d = 0; d < rowOffset.size(); ++d) {
        for (int32_t t = 0; t < kMaxKernelTaps; ++t) {
            const EdgeKernel& k = edgeKernel[d];
            rowOffset[d][t] = (k.upper[t] - kKernelReach) * paddedStride + k.dx[t];
        }
    }
    auto smoothPaddedRow = [&](int32_t y) {
        for (int32_t k = 0; k < kRingRows; ++k) {
            const int32_t row = y - kKernelReach + k;
            uint8_t* target = paddedRows.data() + static_cast<size_t>(k) * paddedStride;
            std::fill(target, target + paddedStride, uint8_t{0});
            if (row >= 0 && row < h) {
                std::memcpy(target + kKernelReach,
                            ring.data() + static_cast<size_t>(row % kSlots) * w, w);
            }
        }
        const int32_t my = std::min({y, h - 1 - y, kKernelReach});
        const bool nearTop = y <= h - 1 - y;
        const uint8_t* dirRow = directionRow(y);
        uint8_t* out = pixels + static_cast<size_t>(y) * w;
        const uint8_t* centre =
            paddedRows.data() + static_cast<size_t>(kKernelReach) * paddedStride + kKernelReach;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t mx = std::min({x, w - 1 - x, kKernelReach});
            const int32_t opposite = (x <= w - 1 - x) != nearTop ? 1 : 0;
            const int32_t d = edgeKernelAt(dirRow, x);
            out[x] = edgePixel(centre + x, rowOffset[d], edgeKernel[d], mx, my, opposite);
        }
    };
    // The columns near the left and right edge of a row pair: rows y - 4 ..
    // y + 5, columns -4 .. 11 and w - 12 .. w + 3.
    constexpr int32_t kStrip = 16;
    constexpr int32_t kStripColumns = kStrip - kKernelReach;
    static_assert(kStrip == 16, "the strip offsets of EdgeKernel");
    std::array<std::array<uint8_t, kStrip>, kRingRows + 1> leftStrips{};
    std::array<std::array<uint8_t, kStrip>, kRingRows + 1> rightStrips{};
    auto smoothPaddedEdges = [&](int32_t y, int32_t innerEnd) {
        for (int32_t k = 0; k <= kRingRows; ++k) {
            const uint8_t* source =
                ring.data() + static_cast<size_t>((y - kKernelReach + k) % kSlots) * w;
            std::memcpy(leftStrips[k].data() + kKernelReach, source, kStripColumns);
            std::memcpy(rightStrips[k].data(), source + w - kStripColumns, kStripColumns);
        }
        for (int32_t pair = 0; pair < 2; ++pair) {
            const int32_t row = y + pair;
            const uint8_t* left = leftStrips[pair + kKernelReach].data() + kKernelReach;
            const uint8_t* right = rightStrips[pair + kKernelReach].data();
            const uint8_t* dirRow = directionRow(row);
            uint8_t* out = pixels + static_cast<size_t>(row) * w;
            for (int32_t x = 0; x < kKernelReach; ++x) {
                const EdgeKernel& k = edgeKernel[edgeKernelAt(dirRow, x)];
                out[x] = edgePixel(left + x, k.stripOffset, k, x, kKernelReach, 0);
            }
            for (int32_t x = std::max(innerEnd, kKernelReach); x < w; ++x) {
                const EdgeKernel& k = edgeKernel[edgeKernelAt(dirRow, x)];
                out[x] = edgePixel(right + (x - (w - kStripColumns)), k.stripOffset, k, std::min(w - 1 - x, kKernelReach),
                                   kKernelReach, 0);
            }
        }
    };

    for (int32_t y = 0; y < h;) {
        const bool pairInside = y % 2 == 0 && y >= kKernelReach && y + 1 <= h - 1 - kKernelReach;
        if (!pairInside) {
            keepUpTo(y + kKernelReach);
            if (padEdges) {
                smoothPaddedRow(y);
            } else {
                smoothRow(y);
            }
            ++y;
            continue;
        }
        keepUpTo(y + 1 + kKernelReach);
        // The fast part first: it reads only the ring, so the edge pixels
        // can be done afterwards.
        const int32_t innerEnd = smoothRowPair(y);
        if (padEdges) {
            smoothPaddedEdges(y, innerEnd);
            y += 2;
            continue;
        }
        for (const int32_t row : {y, y + 1}) {
            for (int32_t k = 0; k < kRingRows; ++k) {
                rows[k] = ring.data() + static_cast<size_t>((row - kKernelReach + k) % kSlots) * w;
            }
            const uint8_t* dirRow = directionRow(row);
            uint8_t* out = pixels + static_cast<size_t>(row) * w;
            auto edge = [&](int32_t x) {
                const uint8_t d = dirRow[std::min(x / 2, hw - 1)] & kDirectionValueBits;
                out[x] = d >= kDirectionCount ? clippedMean3x3(rows, w, x)
                                              : clippedKernel(rows, w, x, kernels[d]);
            };
            for (int32_t x = 0; x < std::min(kKernelReach, w); ++x) {
                edge(x);
            }
            for (int32_t x = std::max(innerEnd, kKernelReach); x < w; ++x) {
                edge(x);
            }
        }
        y += 2;
    }
}

void buildBlockDirectionMap(int32_t halfWidth, int32_t halfHeight, int32_t blockColumns,
                            int32_t blockRows, std::span<const uint8_t> directions,
                            std::span<uint8_t> blocks) {
    if (!fits(halfWidth, halfHeight, directions.size()) ||
        !fits(blockColumns, blockRows, blocks.size())) {
        return;
    }
    const SinCosTable& sinCos = sinCosTable();
    const HalfAngleTable& halfAngle = halfAngleTable();
    std::fill(blocks.begin(), blocks.begin() + static_cast<size_t>(blockColumns) * blockRows,
              uint8_t{128});
    // What one direction byte adds to a block's sums: background counts
    // only, no direction adds nothing.
    struct alignas(16) BlockTerms {
        int32_t cosine;
        int32_t sine;
        int32_t background;
        int32_t unused;  // pads the terms to one 128-bit lane
    };
    std::array<BlockTerms, 256> termsOf{};
    for (int32_t b = 0; b < 256; ++b) {
        if ((b & kDirectionBackgroundBit) != 0) {
            termsOf[b] = {0, 0, 1, 0};
        } else if (b < kDirectionCount) {
            termsOf[b] = {sinCos[kDirectionCount + b], sinCos[b], 0, 0};
        }
    }

    // The window of block (r, c) is cells (r - 1 .. r, c - 1 .. c) of the
    // 4 x 4 cells that start at pixel 4 j + 2, clipped to the half image:
    // the sums of the cells first, each pixel read once.
    if (blockRows < 3 || blockColumns < 3) {
        return;
    }
    const int32_t cellRows = blockRows - 1;
    const int32_t cellColumns = blockColumns - 1;
    std::vector<BlockTerms> cells(static_cast<size_t>(cellRows) * cellColumns);
    std::vector<BlockTerms> columns(static_cast<size_t>(halfWidth));
    for (int32_t j = 0; j < cellRows; ++j) {
        const int32_t top = 4 * j + 2;
        const int32_t bottom = std::min(top + 3, halfHeight - 1);
        if (top > bottom) {
            break;
        }
        std::fill(columns.begin(), columns.end(), BlockTerms{});
        for (int32_t y = top; y <= bottom; ++y) {
            const uint8_t* row = directions.data() + static_cast<size_t>(y) * halfWidth;
#if defined(__SSE2__) && !defined(BRELLIN_SCALAR_ONLY)
            // The three sums of a column in one 128-bit lane.
            for (int32_t x = 0; x < halfWidth; ++x) {
                __m128i* column = reinterpret_cast<__m128i*>(&columns[x]);
                _mm_store_si128(column, _mm_add_epi32(_mm_load_si128(column),
                                                      _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                          &termsOf[row[x]]))));
            }
#else
            for (int32_t x = 0; x < halfWidth; ++x) {
                const BlockTerms& terms = termsOf[row[x]];
                columns[x].cosine += terms.cosine;
                columns[x].sine += terms.sine;
                columns[x].background += terms.background;
            }
#endif
        }
        BlockTerms* cellRow = cells.data() + static_cast<size_t>(j) * cellColumns;
        for (int32_t i = 0; i < cellColumns; ++i) {
            const int32_t left = 4 * i + 2;
            const int32_t right = std::min(left + 3, halfWidth - 1);
            BlockTerms sum{};
            for (int32_t x = left; x <= right; ++x) {
                sum.cosine += columns[x].cosine;
                sum.sine += columns[x].sine;
                sum.background += columns[x].background;
            }
            cellRow[i] = sum;
        }
    }

    for (int32_t r = 1; r <= blockRows - 2; ++r) {
        for (int32_t c = 1; c <= blockColumns - 2; ++c) {
            // The 8 x 8 pixels centred on the block's own 4 x 4 (always
            // inside the half image for a consistent grid).
            const int32_t y0 = 4 * r - 2;
            const int32_t y1 = std::min(4 * r + 5, halfHeight - 1);
            const int32_t x0 = 4 * c - 2;
            const int32_t x1 = std::min(4 * c + 5, halfWidth - 1);
            if (y1 < y0 || x1 < x0) {
                continue;
            }
            const int32_t k = (y1 - y0 + 1) * (x1 - x0 + 1);
            const BlockTerms* upper = cells.data() + static_cast<size_t>(r - 1) * cellColumns + c - 1;
            const BlockTerms* lower = upper + cellColumns;
            const int32_t background =
                upper[0].background + upper[1].background + lower[0].background + lower[1].background;
            const int32_t sx = upper[0].cosine + upper[1].cosine + lower[0].cosine + lower[1].cosine;
            const int32_t sy = upper[0].sine + upper[1].sine + lower[0].sine + lower[1].sine;
            const int32_t mx = sx / (k * 100);
            const int32_t my = sy / (k * 100);
            int32_t direction = 0;
            if (mx != 0 || my != 0) {
                int32_t a = halfAngle[std::abs(my) * kHalfAngleSide + std::abs(mx)];
                if (mx < 0) {
                    a = 120 - a;
                }
                if (my < 0) {
                    a = 240 - a;
                }
                direction = a / 2;
                if (direction == 120) {
                    direction = 0;
                }
            }
            uint8_t value = static_cast<uint8_t>(direction);
            if (background > k / 2) {
                value |= kDirectionBackgroundBit;
            }
            blocks[static_cast<size_t>(r) * blockColumns + c] = value;
        }
    }
}

}  // namespace brellin
