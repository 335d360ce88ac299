// Pixel offsets of the ridge period signatures: for each direction class,
// each of the 24 samples across the ridges and each of the 8 reads along
// them, the (row, column) offset from the block's window centre.
#pragma once

#include <array>
#include <cstdint>

namespace brellin {

inline constexpr int32_t kPeriodClasses = 8;
inline constexpr int32_t kSignatureLength = 24;
inline constexpr int32_t kSignatureReads = 8;
// Every read lies within 13 pixels before and 12 after the window centre.
inline constexpr int32_t kSignatureReachBefore = 13;
inline constexpr int32_t kSignatureReachAfter = 12;

struct SignatureRead {
    int8_t dy = 0;
    int8_t dx = 0;
};

using SignatureOffsetTable =
    std::array<std::array<std::array<SignatureRead, kSignatureReads>, kSignatureLength>,
               kPeriodClasses>;

// [class][sample][read].
const SignatureOffsetTable& signatureOffsets();

// The 7 x 7 Gaussian weights of the period filling, [dy + 3][dx + 3].
using PeriodFillWeights = std::array<std::array<int32_t, 7>, 7>;
inline constexpr PeriodFillWeights kPeriodFillWeights = {{
    {0, 0, 1, 2, 1, 0, 0},
    {0, 3, 13, 22, 13, 3, 0},
    {1, 13, 59, 97, 59, 13, 1},
    {2, 22, 97, 159, 97, 22, 2},
    {1, 13, 59, 97, 59, 13, 1},
    {0, 3, 13, 22, 13, 3, 0},
    {0, 0, 1, 2, 1, 0, 0},
}};

}  // namespace brellin
