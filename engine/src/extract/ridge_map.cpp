/*
 * Turns a padded greyscale image, in place, into a ridge map of kRidgePixel and kOtherPixel
 * values, in three passes that makeRidgeMap runs in order. binariseOriented filters each pixel
 * outside an 8-pixel frame with the kernel picked by its half-resolution direction class and its 8
 * x 8 block's period band. It uses KernelTaps (kernels flattened into offset steps for the row
 * length) and SSE2 or AVX2 runs of 8 or 16 pixels when available. majority3x3 then votes over 3 x
 * 3 neighbourhoods, and setFrameToOther sets the frame to kOtherPixel, discarding whatever the
 * earlier passes left there.
 */
#include "extract/ridge_map.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "extract/ridge_kernels.h"
#include "extract/ridge_map_avx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brellin {

namespace {

// Since it exceeds the largest kernel radius (4), every tap of a pixel filtered at rows and
// columns 8 .. size-9 stays inside the image, and a column offset never wraps into a neighbouring
// row.
constexpr int32_t kFrame = 8;
constexpr int32_t kKernelCount = kRidgeBandCount * kRidgeClassCount;
// Rows of delay between computing a row and writing it back: the largest
// kernel reaches four rows down.
constexpr int32_t kWriteBackDelay = kMaxRidgeKernelRadius;
// With binarised pixels of 0 and 200, a 3 x 3 sum reaches 909 only when at least five of the nine
// are 200 (5 x 200 = 1000, 4 x 200 = 800).
constexpr int32_t kMajorityThreshold = 909;

// Multiplied in size_t so large dimensions cannot overflow int32_t.
std::size_t area(int32_t width, int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Rejects non-positive sizes and buffers shorter than width x height; longer buffers are accepted.
bool validImage(int32_t width, int32_t height, std::span<const uint8_t> image) {
    return width > 0 && height > 0 && image.size() >= area(width, height);
}

using TapStep = RidgeTapStep;

// The non-zero taps of every kernel as steps over offsets within an image
// of a given row length, built once per call. Most kernels are symmetric
// through their centre (w(-dy, -dx) = w(dy, dx)), so most taps go in
// mirrored steps.
class KernelTaps {
public:
    // Kernels are built in index order, each appended after the previous one, so every kernel's
    // steps form one contiguous range of steps_.
    explicit KernelTaps(int32_t width) {
        for (int32_t band = 0; band < kRidgeBandCount; ++band) {
            for (int32_t c = 0; c < kRidgeClassCount; ++c) {
                build(index(band, c), ridgeKernel(band, c), width);
            }
        }
    }

    // Band C (2) with class 3 gives 2 * 8 + 3 = 19; ranges_ uses the same numbering.
    static int32_t index(int32_t band, int32_t directionClass) {
        return band * kRidgeClassCount + directionClass;
    }

    // Taps of these steps are applied at both +offset and -offset from the centre. plain() steps
    // follow them in steps_ and are applied at +offset only.
    std::span<const TapStep> mirrored(int32_t kernel) const {
        const Range& r = ranges_[static_cast<std::size_t>(kernel)];
        return std::span<const TapStep>(steps_).subspan(r.begin, r.mirrored);
    }
    std::span<const TapStep> plain(int32_t kernel) const {
        const Range& r = ranges_[static_cast<std::size_t>(kernel)];
        return std::span<const TapStep>(steps_).subspan(r.begin + r.mirrored, r.plain);
    }
    int32_t threshold(int32_t kernel) const {
        return ranges_[static_cast<std::size_t>(kernel)].threshold;
    }

private:
    // Where one kernel's steps sit in steps_: mirrored steps from begin, then plain steps. Both
    // counts are in steps, each step holding up to two taps.
    struct Range {
        std::size_t begin = 0;
        std::size_t mirrored = 0;
        std::size_t plain = 0;
        int32_t threshold = 0;
    };
    // One non-zero weight at the flat offset dy * width + dx from the centre pixel.
    struct Tap {
        std::ptrdiff_t offset;
        int32_t weight;
    };

    // Sorts each non-zero tap into one of three cases. A tap before the centre whose mirror weighs
    // the same becomes a mirrored tap covering both. A tap after the centre whose mirror weighs
    // the same is dropped, because its partner already covers it. Every other tap, the centre
    // included, stays plain.
    void build(int32_t kernel, const RidgeKernel& k, int32_t width) {
        std::vector<Tap> mirroredTaps;
        std::vector<Tap> plainTaps;
        for (int32_t dy = -k.radius; dy <= k.radius; ++dy) {
            for (int32_t dx = -k.radius; dx <= k.radius; ++dx) {
                const int32_t w = k.weight(dy, dx);
                if (w == 0) {
                    continue;
                }
                const Tap tap{static_cast<std::ptrdiff_t>(dy) * width + dx, w};
                // The taps before the centre in reading order take their
                // mirror image along when it weighs the same.
                const bool beforeCentre = dy < 0 || (dy == 0 && dx < 0);
                const bool mirrorSame = k.weight(-dy, -dx) == w;
                if (beforeCentre && mirrorSame) {
                    mirroredTaps.push_back(tap);
                } else if (beforeCentre || !mirrorSame || (dy == 0 && dx == 0)) {
                    plainTaps.push_back(tap);
                }
            }
        }
        // Offsets depend on width, so these steps are only valid for images with the row length
        // given to the constructor.
        Range& r = ranges_[static_cast<std::size_t>(kernel)];
        r.begin = steps_.size();
        r.mirrored = append(mirroredTaps);
        r.plain = append(plainTaps);
        r.threshold = k.threshold;
    }

    // Packs taps two per step. With an odd count, the last step repeats the first offset with
    // weight 0, so it reads a valid pixel and adds nothing. Five taps give three steps, the
    // returned (5 + 1) / 2.
    std::size_t append(const std::vector<Tap>& taps) {
        for (std::size_t t = 0; t < taps.size(); t += 2) {
            TapStep step;
            step.first = taps[t].offset;
            step.firstWeight = taps[t].weight;
            step.second = t + 1 < taps.size() ? taps[t + 1].offset : taps[t].offset;
            step.secondWeight = t + 1 < taps.size() ? taps[t + 1].weight : 0;
            // The first weight goes in the low 16 bits and the second in the high 16 bits, the
            // order in which _mm_madd_epi16 meets interleaved (first pixel, second pixel) pairs. A
            // weight of -60 keeps only its low 16 bits, 0xFFC4.
            const auto lane = static_cast<int32_t>(
                (static_cast<uint32_t>(step.secondWeight) << 16) |
                (static_cast<uint32_t>(step.firstWeight) & 0xFFFFu));
            std::fill(std::begin(step.packed), std::end(step.packed), lane);
            steps_.push_back(step);
        }
        return (taps.size() + 1) / 2;
    }

    // The steps of all 24 kernels back to back; ranges_ locates each kernel's share.
    std::vector<TapStep> steps_;
    std::array<Range, kKernelCount> ranges_{};
};

// Class of each direction byte, -1 for background.
constexpr std::array<int8_t, 256> makeClassTable() {
    // Evaluates ridgeDirectionClass for every byte at compile time, so the per-row loop in
    // binariseOriented is a plain table read.
    std::array<int8_t, 256> t{};
    for (int32_t d = 0; d < 256; ++d) {
        t[static_cast<std::size_t>(d)] =
            static_cast<int8_t>(ridgeDirectionClass(static_cast<uint8_t>(d)));
    }
    return t;
}
constexpr auto kClassOf = makeClassTable();

// Scalar form of the filter. Mirrored steps add weight times the sum of two opposite pixels, and
// plain steps add weight times one pixel. The pixel is kRidgePixel when the total is at most the
// kernel's threshold.
uint8_t classifyPixel(const uint8_t* centre, const KernelTaps& taps, int32_t kernel) {
    int32_t sum = 0;
    for (const TapStep& s : taps.mirrored(kernel)) {
        sum += s.firstWeight * (centre[s.first] + centre[-s.first]) +
               s.secondWeight * (centre[s.second] + centre[-s.second]);
    }
    for (const TapStep& s : taps.plain(kernel)) {
        sum += s.firstWeight * centre[s.first] + s.secondWeight * centre[s.second];
    }
    return sum <= taps.threshold(kernel) ? kRidgePixel : kOtherPixel;
}

#if defined(__SSE2__)
// Multiplies-and-adds 16-bit pairs (first value, second value) with the two
// weights of a step, giving exact 32-bit sums.
struct Accumulator {
    // Four vectors of four 32-bit sums: lanes[0] and lanes[1] hold pixels 0-3 and 4-7, and
    // lanes[2] and lanes[3] hold pixels 8-15 of a 16-pixel run.
    __m128i lanes[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                        _mm_setzero_si128()};

    // first, second: the values of 8 pixels as 16-bit lanes.
    void add(int32_t part, __m128i first, __m128i second, __m128i weights) {
        // Interleaving first and second gives 16-bit (first, second) pairs, which madd multiplies
        // by the step's weight lane and adds in 32 bits. Two mirrored bytes sum to at most 510, so
        // the signed 16-bit inputs never wrap.
        lanes[part] = _mm_add_epi32(
            lanes[part], _mm_madd_epi16(_mm_unpacklo_epi16(first, second), weights));
        lanes[part + 1] = _mm_add_epi32(
            lanes[part + 1], _mm_madd_epi16(_mm_unpackhi_epi16(first, second), weights));
    }
};

// Reads 8 bytes into the low half of the register; load16 reads 16 unaligned bytes.
inline __m128i load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 0 or 200 for each 32-bit sum of four, as 16-bit lanes.
inline __m128i outputs(__m128i low, __m128i high, __m128i threshold) {
    // cmpgt gives all ones where the sum is above the threshold, and packs_epi32 keeps that as
    // 16-bit all ones. The mask then leaves kOtherPixel there and 0, the ridge value, where the
    // sum is at most the threshold, as in classifyPixel.
    const __m128i above =
        _mm_packs_epi32(_mm_cmpgt_epi32(low, threshold), _mm_cmpgt_epi32(high, threshold));
    return _mm_and_si128(above, _mm_set1_epi16(kOtherPixel));
}
#endif

// `Lanes` (8 or 16) neighbouring pixels, all through one kernel, into
// out[0 .. Lanes-1].
template <int32_t Lanes>
void classifyRun(const uint8_t* centre, const KernelTaps& taps, int32_t kernel, uint8_t* out,
                 bool wide) {
    static_assert(Lanes == 8 || Lanes == 16);
    // With AVX2 the whole run goes to the routines declared in ridge_map_avx2.h, given raw step
    // pointers and counts in place of the spans.
    if (wide) {
        const std::span<const TapStep> mirrored = taps.mirrored(kernel);
        const std::span<const TapStep> plain = taps.plain(kernel);
        (Lanes == 16 ? classifyRun16Avx2 : classifyRun8Avx2)(centre, mirrored.data(), mirrored.size(),
                                                             plain.data(), plain.size(),
                                                             taps.threshold(kernel), out);
        return;
    }
#if defined(__SSE2__)
    // Each step reads the run's pixels at centre + offset (and at centre - offset for mirrored
    // steps), widened to 16 bits, so one madd per half applies both taps of the step to every
    // pixel.
    const __m128i zero = _mm_setzero_si128();
    Accumulator acc;
    for (const TapStep& s : taps.mirrored(kernel)) {
        const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(s.packed));
        if constexpr (Lanes == 8) {
            const __m128i first = _mm_add_epi16(_mm_unpacklo_epi8(load8(centre + s.first), zero),
                                                _mm_unpacklo_epi8(load8(centre - s.first), zero));
            const __m128i second =
                _mm_add_epi16(_mm_unpacklo_epi8(load8(centre + s.second), zero),
                              _mm_unpacklo_epi8(load8(centre - s.second), zero));
            acc.add(0, first, second, weights);
        } else {
            // Low halves of the 16 loaded bytes feed part 0 (pixels 0-7), and high halves feed
            // part 2 (pixels 8-15).
            const __m128i a = load16(centre + s.first);
            const __m128i am = load16(centre - s.first);
            const __m128i b = load16(centre + s.second);
            const __m128i bm = load16(centre - s.second);
            acc.add(0,
                    _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(am, zero)),
                    _mm_add_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(bm, zero)),
                    weights);
            acc.add(2,
                    _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(am, zero)),
                    _mm_add_epi16(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(bm, zero)),
                    weights);
        }
    }
    for (const TapStep& s : taps.plain(kernel)) {
        const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(s.packed));
        if constexpr (Lanes == 8) {
            acc.add(0, _mm_unpacklo_epi8(load8(centre + s.first), zero),
                    _mm_unpacklo_epi8(load8(centre + s.second), zero), weights);
        } else {
            const __m128i a = load16(centre + s.first);
            const __m128i b = load16(centre + s.second);
            acc.add(0, _mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weights);
            acc.add(2, _mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weights);
        }
    }
    // One threshold serves all lanes because a run goes through a single kernel.
    const __m128i threshold = _mm_set1_epi32(taps.threshold(kernel));
    const __m128i low = outputs(acc.lanes[0], acc.lanes[1], threshold);
    if constexpr (Lanes == 8) {
        // Both 0 and 200 fit in a byte, so packus narrows them unchanged; an 8-lane run stores
        // only 8 bytes.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, zero));
    } else {
        const __m128i high = outputs(acc.lanes[2], acc.lanes[3], threshold);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    }
#else
    // Without SSE2 each pixel of the run is classified alone, with the same result as the vector
    // paths.
    for (int32_t k = 0; k < Lanes; ++k) {
        out[k] = classifyPixel(centre + k, taps, kernel);
    }
#endif
}

// Both sentinels are negative, so a real kernel index (0 .. 23) is recognised by kernel >= 0.
constexpr int32_t kBackgroundGroup = -1;
constexpr int32_t kMixedGroup = -2;

// One output row of the oriented filter, columns 8 .. width-9. classRow:
// the class of each half-resolution pixel of the row (kClassOf), with at
// least four entries after the last one read by a whole group.
void binariseRow(const uint8_t* imageRow, const int8_t* classRow, const uint8_t* periodRow,
                 int32_t width, const KernelTaps& taps, bool wide, uint8_t* out) {
    // Output stops 8 columns before the right edge; columns below 8 and from end on are never
    // written.
    const int32_t end = width - kFrame;
    // Groups of eight columns starting at a multiple of 8 share one period
    // block, and every two columns one direction: the four classes of a
    // group in one read.
    auto classesOf = [&](int32_t x) {
        std::array<int8_t, 4> classes;
        std::memcpy(classes.data(), classRow + (x >> 1), 4);
        return classes;
    };
    // Gives a kernel index only when all four classes are equal. The bytes are equal exactly when
    // the word equals its low byte times 0x01010101; classes 3, 3, 3, 3 give 0x03030303. Four
    // equal negative classes mean background, and any difference makes the group mixed.
    auto groupKernel = [&](int32_t x, const std::array<int8_t, 4>& classes) {
        uint32_t four;
        std::memcpy(&four, classes.data(), 4);
        const int8_t c = classes[0];
        if (four != (four & 0xFFu) * 0x01010101u) {
            return kMixedGroup;
        }
        // One period byte at x >> 3 serves the whole group, because groups start at column 8 and
        // advance by 8 or 16.
        return c < 0 ? kBackgroundGroup : KernelTaps::index(ridgeBand(periodRow[x >> 3]), c);
    };
    int32_t x = kFrame;
    while (x + 8 <= end) {
        const std::array<int8_t, 4> classes = classesOf(x);
        const int32_t kernel = groupKernel(x, classes);
        if (kernel >= 0) {
            // Two groups with one kernel go through it together.
            if (x + 16 <= end && groupKernel(x + 8, classesOf(x + 8)) == kernel) {
                classifyRun<16>(imageRow + x, taps, kernel, out + x, wide);
                x += 16;
            } else {
                classifyRun<8>(imageRow + x, taps, kernel, out + x, wide);
                x += 8;
            }
            continue;
        }
        // Eight bytes in one store (a call to memset costs more).
        constexpr uint64_t kEightOther = 0x0101010101010101ull * kOtherPixel;
        // Background groups stay all kOtherPixel. In a mixed group this is also the final value of
        // pairs whose class is -1, which the loop below never overwrites.
        std::memcpy(out + x, &kEightOther, sizeof kEightOther);
        if (kernel == kMixedGroup) {
            const int32_t band = ridgeBand(periodRow[x >> 3]);
            // For classes 2, 5, 2, -1, kernel 2 runs once and fills columns x .. x+1 and x+4 ..
            // x+5. Kernel 5 runs once for x+2 .. x+3, and the last pair keeps kOtherPixel. Each
            // run filters all eight pixels and keeps only the matching pairs.
            for (int32_t j = 0; j < 4; ++j) {
                const int8_t c = classes[static_cast<std::size_t>(j)];
                // Each class present is filtered once for the whole group.
                bool seen = c < 0;
                for (int32_t k = 0; k < j && !seen; ++k) {
                    seen = classes[static_cast<std::size_t>(k)] == c;
                }
                if (seen) {
                    continue;
                }
                std::array<uint8_t, 8> result{};
                classifyRun<8>(imageRow + x, taps, KernelTaps::index(band, c), result.data(), wide);
                for (int32_t k = j; k < 4; ++k) {
                    if (classes[static_cast<std::size_t>(k)] == c) {
                        out[x + 2 * k] = result[static_cast<std::size_t>(2 * k)];
                        out[x + 2 * k + 1] = result[static_cast<std::size_t>(2 * k + 1)];
                    }
                }
            }
        }
        x += 8;
    }
    // Columns left over when the width is not a multiple of 8.
    for (; x < end; ++x) {
        const int8_t c = classRow[x >> 1];
        out[x] = c < 0 ? kOtherPixel
                       : classifyPixel(imageRow + x, taps,
                                       KernelTaps::index(ridgeBand(periodRow[x >> 3]), c));
    }
}

// sums[x] = a[x] + b[x] + c[x] for x < n.
void addColumns(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint16_t* sums,
                std::size_t n) {
    // Three bytes sum to at most 765, so 16-bit lanes hold the sums exactly. SSE2 handles 16
    // columns per pass, and the scalar loop finishes the rest.
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        const __m128i va = load16(a + x);
        const __m128i vb = load16(b + x);
        const __m128i vc = load16(c + x);
        const __m128i low = _mm_add_epi16(
            _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)),
            _mm_unpacklo_epi8(vc, zero));
        const __m128i high = _mm_add_epi16(
            _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)),
            _mm_unpackhi_epi8(vc, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 8), high);
    }
#endif
    for (; x < n; ++x) {
        sums[x] = static_cast<uint16_t>(a[x] + b[x] + c[x]);
    }
}

// row[x] for x = 1 .. n-2: 200 when the three column sums around x reach
// the majority threshold, else 0.
void voteRow(const uint16_t* sums, uint8_t* row, std::size_t n) {
    // Adds three neighbouring column sums to get each 3 x 3 total. The SIMD pass writes row[x ..
    // x+7] and reads sums up to index x+8, hence x + 9 <= n. Columns 0 and n-1 are never written
    // here.
    std::size_t x = 1;
#if defined(__SSE2__)
    // Sums stay below 2296, so signed 16-bit comparison is exact.
    const __m128i below = _mm_set1_epi16(kMajorityThreshold - 1);
    const __m128i other = _mm_set1_epi16(kOtherPixel);
    auto load = [](const uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; x + 9 <= n; x += 8) {
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(load(sums + x - 1), load(sums + x)), load(sums + x + 1));
        // cmpgt against 908 is the same test as sum >= 909 in the scalar loop.
        const __m128i out = _mm_and_si128(_mm_cmpgt_epi16(sum, below), other);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x),
                         _mm_packus_epi16(out, _mm_setzero_si128()));
    }
#endif
    for (; x + 1 < n; ++x) {
        const int32_t sum = sums[x - 1] + sums[x] + sums[x + 1];
        row[x] = sum >= kMajorityThreshold ? kOtherPixel : kRidgePixel;
    }
}

}  // namespace

// Checks every buffer before touching the image and returns false if any is short: directions need
// (width / 2) x (height / 2) bytes, periods (width / 8) x (height / 8). An image with width or
// height 16 or less has no pixel outside the frame; it is left unchanged and the call succeeds.
bool binariseOriented(int32_t width, int32_t height, std::span<uint8_t> image,
                      std::span<const uint8_t> pixelDirections,
                      std::span<const uint8_t> ridgePeriods) {
    if (!validImage(width, height, image) ||
        pixelDirections.size() < area(width / 2, height / 2) ||
        ridgePeriods.size() < area(width / 8, height / 8)) {
        return false;
    }
    const int32_t firstRow = kFrame;
    const int32_t endRow = height - kFrame;
    if (endRow <= firstRow || width <= 2 * kFrame) {
        return true;
    }
    const auto rowLength = static_cast<std::size_t>(width);
    // Ring of output rows; columns never computed stay 0.
    std::array<std::vector<uint8_t>, kWriteBackDelay + 1> ring;
    for (auto& row : ring) {
        row.assign(rowLength, 0);
    }
    auto slot = [&](int32_t y) -> std::vector<uint8_t>& {
        return ring[static_cast<std::size_t>(y % (kWriteBackDelay + 1))];
    };
    auto writeBack = [&](int32_t y) {
        std::memcpy(image.data() + static_cast<std::size_t>(y) * rowLength, slot(y).data(),
                    rowLength);
    };
    const KernelTaps taps(width);
    // Checked once per call, so every run of this call takes the same path.
    const bool wide = avx2Available();
    const auto halfWidth = static_cast<std::size_t>(width / 2);
    const auto blockColumns = static_cast<std::size_t>(width / 8);
    // The classes of the current direction row (rows 2 j and 2 j + 1 share
    // it), four spare entries for the group reads.
    std::vector<int8_t> classRow(halfWidth + 4, -1);
    for (int32_t y = firstRow; y < endRow; ++y) {
        // Direction rows are at half resolution: row y uses direction row y >> 1, reloaded on even
        // rows and on the first row. Rows 8 and 9 share direction row 4.
        if (y == firstRow || (y & 1) == 0) {
            const uint8_t* directionRow =
                pixelDirections.data() + static_cast<std::size_t>(y >> 1) * halfWidth;
            for (std::size_t j = 0; j < halfWidth; ++j) {
                classRow[j] = kClassOf[directionRow[j]];
            }
        }
        binariseRow(image.data() + static_cast<std::size_t>(y) * rowLength, classRow.data(),
                    ridgePeriods.data() + static_cast<std::size_t>(y >> 3) * blockColumns, width,
                    taps, wide, slot(y).data());
        // Row y - 4 is written back only now, because rows up to y - 1 still read it unfiltered.
        // Its slot, (y - 4) % 5, is the one row y + 1 takes next.
        if (y - kWriteBackDelay >= firstRow) {
            writeBack(y - kWriteBackDelay);
        }
    }
    // Flushes the rows still in the ring: the last four, or every filtered row when there are
    // fewer than four. With height 20, rows 8 .. 11 are filtered, the loop writes none back, and
    // this loop starts at max(8, 12 - 4) = 8.
    for (int32_t y = std::max(firstRow, endRow - kWriteBackDelay); y < endRow; ++y) {
        writeBack(y);
    }
    return true;
}

// Sets each inner pixel to kOtherPixel when the 3 x 3 sum of the values on entry reaches
// kMajorityThreshold, else to kRidgePixel. Every vote sees the input, not rows already voted. The
// outermost rows and columns are then set to kOtherPixel, also when the image is under 3 x 3 and
// no vote runs.
bool majority3x3(int32_t width, int32_t height, std::span<uint8_t> image) {
    if (!validImage(width, height, image)) {
        return false;
    }
    const auto rowLength = static_cast<std::size_t>(width);
    uint8_t* const pixels = image.data();
    if (width >= 3 && height >= 3) {
        // Copies of the row above and of the current row as they were on
        // entry; the row below is still untouched when it is read.
        std::vector<uint8_t> above(pixels, pixels + rowLength);
        std::vector<uint8_t> current(pixels + rowLength, pixels + 2 * rowLength);
        std::vector<uint16_t> columnSums(rowLength);
        for (int32_t y = 1; y < height - 1; ++y) {
            uint8_t* row = pixels + static_cast<std::size_t>(y) * rowLength;
            const uint8_t* below = row + rowLength;
            addColumns(above.data(), current.data(), below, columnSums.data(), rowLength);
            voteRow(columnSums.data(), row, rowLength);
            // above now holds the unvoted row y. current must copy row y + 1 here, before the next
            // iteration overwrites it; a later copy would feed voted values into the next row's
            // sums.
            above.swap(current);
            std::memcpy(current.data(), below, rowLength);
        }
    }
    std::memset(pixels, kOtherPixel, rowLength);
    std::memset(pixels + static_cast<std::size_t>(height - 1) * rowLength, kOtherPixel, rowLength);
    for (int32_t y = 0; y < height; ++y) {
        pixels[static_cast<std::size_t>(y) * rowLength] = kOtherPixel;
        pixels[static_cast<std::size_t>(y) * rowLength + rowLength - 1] = kOtherPixel;
    }
    return true;
}

// Sets the top and bottom 8 rows and the left and right 8 columns to kOtherPixel. side is capped
// at width so a narrow row is never overrun; below width 16 the two sides overlap.
bool setFrameToOther(int32_t width, int32_t height, std::span<uint8_t> image) {
    if (!validImage(width, height, image)) {
        return false;
    }
    const auto rowLength = static_cast<std::size_t>(width);
    const auto side = static_cast<std::size_t>(std::min(kFrame, width));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.data() + static_cast<std::size_t>(y) * rowLength;
        if (y < kFrame || y >= height - kFrame) {
            std::memset(row, kOtherPixel, rowLength);
        } else {
            std::memset(row, kOtherPixel, side);
            std::memset(row + rowLength - side, kOtherPixel, side);
        }
    }
    return true;
}

// Only binariseOriented's result is checked, since the other two apply the same image test and
// cannot fail once it passes. setFrameToOther runs last, so the frame ends as kOtherPixel whatever
// the vote left there.
bool makeRidgeMap(int32_t paddedWidth, int32_t paddedHeight, std::span<uint8_t> paddedImage,
                  std::span<const uint8_t> pixelDirections, std::span<const uint8_t> ridgePeriods) {
    if (!binariseOriented(paddedWidth, paddedHeight, paddedImage, pixelDirections, ridgePeriods)) {
        return false;
    }
    majority3x3(paddedWidth, paddedHeight, paddedImage);
    setFrameToOther(paddedWidth, paddedHeight, paddedImage);
    return true;
}

}  // namespace brellin
