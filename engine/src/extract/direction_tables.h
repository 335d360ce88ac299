// Fixed tables of the direction field: doubled-angle sine and cosine, the
// half-angle arctangent and the directional smoothing kernels.
#pragma once

#include <array>
#include <cstdint>

namespace brellin {

// Entry d (0..119) = 10000 x sin(3d degrees), entry 120 + d = 10000 x
// cos(3d degrees), truncated, with pi taken as 3.14159.
using SinCosTable = std::array<int16_t, 240>;
const SinCosTable& sinCosTable();

// Entry [y][x] at y x 128 + x = atan2(y, x) in degrees, divided by 1.5 and
// truncated (0..60); entry [0][0] = 0.
inline constexpr int32_t kHalfAngleSide = 128;
using HalfAngleTable = std::array<uint8_t, kHalfAngleSide * kHalfAngleSide>;
const HalfAngleTable& halfAngleTable();

// One tap stands for the two pixels (y + dy, x + dx) and (y - dy, x - dx).
struct DirectionKernelTap {
    int32_t dy = 0;
    int32_t dx = 0;
    int32_t weight = 0;
};

inline constexpr int32_t kMaxKernelTaps = 9;
inline constexpr int32_t kKernelWeightTotal = 71407;
inline constexpr int32_t kDirectionCount = 120;

// Division of a directional sum (below 256 x kKernelWeightTotal) by the
// total as a multiplication: floor(sum x kSmoothReciprocal / 2^kSmoothShift).
inline constexpr int32_t kSmoothShift = 48;
inline constexpr uint64_t kSmoothReciprocal =
    ((uint64_t{1} << kSmoothShift) + kKernelWeightTotal - 1) / kKernelWeightTotal;
static_assert(kSmoothReciprocal < (uint64_t{1} << 32));
// The error of the reciprocal over the whole range stays below the
// smallest distance of a quotient to the next integer.
static_assert((kSmoothReciprocal * kKernelWeightTotal - (uint64_t{1} << kSmoothShift)) *
                      (256u * kKernelWeightTotal) <
              (uint64_t{1} << kSmoothShift));

// Taps in increasing (dy, dx) order, all with dy < 0 or dy = 0 and dx < 0;
// centre + 2 x (tap weights) = 71407 for every direction.
struct DirectionKernel {
    int32_t centre = 0;
    int32_t tapCount = 0;
    std::array<DirectionKernelTap, kMaxKernelTaps> taps{};
};

using DirectionKernelTable = std::array<DirectionKernel, kDirectionCount>;

namespace direction_kernels_detail {

// Directions 0 to 30 of the smoothing kernels; the others follow from them
// by transposition (60 - d) and left-right mirroring (120 - d).
constexpr std::array<DirectionKernel, 31> kBaseKernels = {{
    {10201, 3, {{{0, -3, 10201}, {0, -2, 10201}, {0, -1, 10201}}}},  // 0
    {10139, 8, {{{-1, -3, 794}, {-1, -2, 533}, {-1, -1, 270}, {-1, 0, 32}, {0, -4, 27}, {0, -3, 9373}, {0, -2, 9671}, {0, -1, 9934}}}},  // 1
    {10073, 8, {{{-1, -3, 1560}, {-1, -2, 1075}, {-1, -1, 542}, {-1, 0, 71}, {0, -4, 45}, {0, -3, 8560}, {0, -2, 9139}, {0, -1, 9675}}}},  // 2
    {10017, 8, {{{-1, -3, 2314}, {-1, -2, 1621}, {-1, -1, 819}, {-1, 0, 108}, {0, -4, 53}, {0, -3, 7756}, {0, -2, 8610}, {0, -1, 9414}}}},  // 3
    {9957, 8, {{{-1, -3, 3050}, {-1, -2, 2170}, {-1, -1, 1101}, {-1, 0, 148}, {0, -4, 53}, {0, -3, 6959}, {0, -2, 8084}, {0, -1, 9160}}}},  // 4
    {9909, 8, {{{-1, -3, 3766}, {-1, -2, 2729}, {-1, -1, 1387}, {-1, 0, 190}, {0, -4, 49}, {0, -3, 6166}, {0, -2, 7560}, {0, -1, 8902}}}},  // 5
    {9863, 8, {{{-1, -3, 4466}, {-1, -2, 3296}, {-1, -1, 1679}, {-1, 0, 233}, {0, -4, 41}, {0, -3, 5376}, {0, -2, 7032}, {0, -1, 8649}}}},  // 6
    {9811, 8, {{{-1, -3, 5151}, {-1, -2, 3869}, {-1, -1, 1976}, {-1, 0, 282}, {0, -4, 30}, {0, -3, 4586}, {0, -2, 6505}, {0, -1, 8399}}}},  // 7
    {9771, 8, {{{-1, -3, 5822}, {-1, -2, 4450}, {-1, -1, 2282}, {-1, 0, 330}, {0, -4, 19}, {0, -3, 3790}, {0, -2, 5979}, {0, -1, 8146}}}},  // 8
    {9727, 8, {{{-1, -3, 6480}, {-1, -2, 5041}, {-1, -1, 2593}, {-1, 0, 382}, {0, -4, 9}, {0, -3, 2989}, {0, -2, 5447}, {0, -1, 7899}}}},  // 9
    {9685, 8, {{{-1, -3, 7120}, {-1, -2, 5647}, {-1, -1, 2914}, {-1, 0, 437}, {0, -4, 2}, {0, -3, 2179}, {0, -2, 4914}, {0, -1, 7648}}}},  // 10
    {9653, 7, {{{-1, -3, 7747}, {-1, -2, 6263}, {-1, -1, 3240}, {-1, 0, 494}, {0, -3, 1358}, {0, -2, 4376}, {0, -1, 7399}}}},  // 11
    {9613, 8, {{{-2, -3, 57}, {-1, -3, 8118}, {-1, -2, 6892}, {-1, -1, 3573}, {-1, 0, 558}, {0, -3, 714}, {0, -2, 3835}, {0, -1, 7150}}}},  // 12
    {9581, 8, {{{-2, -3, 316}, {-1, -3, 8029}, {-1, -2, 7535}, {-1, -1, 3924}, {-1, 0, 620}, {0, -3, 304}, {0, -2, 3286}, {0, -1, 6899}}}},  // 13
    {9553, 8, {{{-2, -3, 746}, {-1, -3, 7565}, {-1, -2, 8194}, {-1, -1, 4280}, {-1, 0, 687}, {0, -3, 76}, {0, -2, 2732}, {0, -1, 6647}}}},  // 14
    {9523, 8, {{{-2, -3, 1237}, {-2, -2, 72}, {-1, -3, 6862}, {-1, -2, 8800}, {-1, -1, 4645}, {-1, 0, 759}, {0, -2, 2171}, {0, -1, 6396}}}},  // 15
    {9501, 8, {{{-2, -3, 1690}, {-2, -2, 294}, {-1, -3, 6098}, {-1, -2, 9221}, {-1, -1, 5026}, {-1, 0, 833}, {0, -2, 1651}, {0, -1, 6140}}}},  // 16
    {9471, 8, {{{-2, -3, 2106}, {-2, -2, 648}, {-1, -3, 5343}, {-1, -2, 9428}, {-1, -1, 5416}, {-1, 0, 915}, {0, -2, 1226}, {0, -1, 5886}}}},  // 17
    {9449, 8, {{{-2, -3, 2477}, {-2, -2, 1124}, {-1, -3, 4604}, {-1, -2, 9446}, {-1, -1, 5819}, {-1, 0, 1000}, {0, -2, 881}, {0, -1, 5628}}}},  // 18
    {9433, 8, {{{-2, -3, 2811}, {-2, -2, 1708}, {-1, -3, 3873}, {-1, -2, 9293}, {-1, -1, 6242}, {-1, 0, 1088}, {0, -2, 608}, {0, -1, 5364}}}},  // 19
    {9413, 8, {{{-2, -3, 3100}, {-2, -2, 2395}, {-1, -3, 3156}, {-1, -2, 8989}, {-1, -1, 6679}, {-1, 0, 1184}, {0, -2, 395}, {0, -1, 5099}}}},  // 20
    {9399, 8, {{{-2, -3, 3344}, {-2, -2, 3183}, {-1, -3, 2449}, {-1, -2, 8548}, {-1, -1, 7134}, {-1, 0, 1283}, {0, -2, 232}, {0, -1, 4831}}}},  // 21
    {9381, 9, {{{-2, -3, 3543}, {-2, -2, 4029}, {-2, -1, 39}, {-1, -3, 1753}, {-1, -2, 8017}, {-1, -1, 7567}, {-1, 0, 1391}, {0, -2, 116}, {0, -1, 4558}}}},  // 22
    {9367, 9, {{{-2, -3, 3636}, {-2, -2, 4909}, {-2, -1, 141}, {-1, -3, 1120}, {-1, -2, 7428}, {-1, -1, 7962}, {-1, 0, 1505}, {0, -2, 42}, {0, -1, 4277}}}},  // 23
    {9357, 9, {{{-2, -3, 3542}, {-2, -2, 5826}, {-2, -1, 303}, {-1, -3, 639}, {-1, -2, 6778}, {-1, -1, 8312}, {-1, 0, 1626}, {0, -2, 6}, {0, -1, 3993}}}},  // 24
    {9349, 9, {{{-3, -2, 8}, {-2, -3, 3268}, {-2, -2, 6767}, {-2, -1, 525}, {-1, -3, 299}, {-1, -2, 6074}, {-1, -1, 8628}, {-1, 0, 1756}, {0, -1, 3704}}}},  // 25
    {9339, 9, {{{-3, -2, 87}, {-2, -3, 2892}, {-2, -2, 7602}, {-2, -1, 808}, {-1, -3, 89}, {-1, -2, 5345}, {-1, -1, 8883}, {-1, 0, 1893}, {0, -1, 3435}}}},  // 26
    {9331, 9, {{{-3, -2, 243}, {-2, -3, 2439}, {-2, -2, 8312}, {-2, -1, 1149}, {-1, -3, 2}, {-1, -2, 4584}, {-1, -1, 9079}, {-1, 0, 2042}, {0, -1, 3188}}}},  // 27
    {9329, 8, {{{-3, -2, 468}, {-2, -3, 1947}, {-2, -2, 8871}, {-2, -1, 1553}, {-1, -2, 3829}, {-1, -1, 9212}, {-1, 0, 2198}, {0, -1, 2961}}}},  // 28
    {9323, 8, {{{-3, -2, 755}, {-2, -3, 1498}, {-2, -2, 9203}, {-2, -1, 2019}, {-1, -2, 3152}, {-1, -1, 9298}, {-1, 0, 2371}, {0, -1, 2746}}}},  // 29
    {9343, 8, {{{-3, -2, 1081}, {-2, -3, 1081}, {-2, -2, 9327}, {-2, -1, 2550}, {-1, -2, 2550}, {-1, -1, 9343}, {-1, 0, 2550}, {0, -1, 2550}}}},  // 30
}};

// Brings a tap into the listed half-plane: dy < 0, or dy = 0 and dx < 0.
constexpr DirectionKernelTap canonicalTap(DirectionKernelTap tap) {
    if (tap.dy > 0 || (tap.dy == 0 && tap.dx > 0)) {
        tap.dy = -tap.dy;
        tap.dx = -tap.dx;
    }
    return tap;
}

constexpr bool tapBefore(const DirectionKernelTap& a, const DirectionKernelTap& b) {
    return a.dy < b.dy || (a.dy == b.dy && a.dx < b.dx);
}

constexpr DirectionKernel sortedTaps(DirectionKernel kernel) {
    for (int32_t i = 1; i < kernel.tapCount; ++i) {
        for (int32_t j = i; j > 0 && tapBefore(kernel.taps[j], kernel.taps[j - 1]); --j) {
            const DirectionKernelTap t = kernel.taps[j];
            kernel.taps[j] = kernel.taps[j - 1];
            kernel.taps[j - 1] = t;
        }
    }
    return kernel;
}

constexpr DirectionKernel transposed(const DirectionKernel& source) {
    DirectionKernel out = source;
    for (int32_t i = 0; i < source.tapCount; ++i) {
        out.taps[i] = canonicalTap({source.taps[i].dx, source.taps[i].dy, source.taps[i].weight});
    }
    return sortedTaps(out);
}

constexpr DirectionKernel mirrored(const DirectionKernel& source) {
    DirectionKernel out = source;
    for (int32_t i = 0; i < source.tapCount; ++i) {
        out.taps[i] = canonicalTap({source.taps[i].dy, -source.taps[i].dx, source.taps[i].weight});
    }
    return sortedTaps(out);
}

constexpr DirectionKernelTable buildKernelTable() {
    DirectionKernelTable table{};
    for (int32_t d = 0; d <= 30; ++d) {
        table[d] = kBaseKernels[d];
        table[60 - d] = transposed(kBaseKernels[d]);
    }
    for (int32_t d = 1; d < 60; ++d) {
        table[120 - d] = mirrored(table[d]);
    }
    return table;
}

}  // namespace direction_kernels_detail

// The kernels as compile-time data, and as the table of the library.
inline constexpr DirectionKernelTable kDirectionKernels = direction_kernels_detail::buildKernelTable();
const DirectionKernelTable& directionKernelTable();

}  // namespace brellin
