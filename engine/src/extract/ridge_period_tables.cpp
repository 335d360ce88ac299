#include "extract/ridge_period_tables.h"

#include <initializer_list>
#include <numbers>

#include "extract/table_trigonometry.h"

namespace brellin {

namespace {

using SampleReads = std::array<SignatureRead, kSignatureReads>;

constexpr SignatureRead read(int32_t dy, int32_t dx) {
    return {static_cast<int8_t>(dy), static_cast<int8_t>(dx)};
}

// Class 4 (vertical ridges) is listed column by column: the reads of a
// sample fall into two neighbouring columns.
constexpr SampleReads verticalSample(int32_t n) {
    SampleReads out{};
    int32_t m = 0;
    auto column = [&](std::initializer_list<int32_t> rows, int32_t dx) {
        for (const int32_t dy : rows) {
            out[m++] = read(dy, dx);
        }
    };
    if (n <= 3) {
        column({-4, -3, -2}, n - 13);
        column({-1, 0, 1, 2, 3}, n - 12);
    } else if (n == 4) {
        column({-4, -3, -2, 1, 2}, -9);
        column({-1, 0, 3}, -8);
    } else if (n == 8) {
        column({-4, -3, -2, -1, 1}, -5);
        column({0, 2, 3}, -4);
    } else if (n <= 12) {
        column({-4, -3, -2, -1}, n - 13);
        column({0, 1, 2, 3}, n - 12);
    } else if (n <= 20) {
        column({-5, -4, -3, -2}, n - 13);
        column({-1, 0, 1, 2}, n - 12);
    } else {
        column({-5, -4, -3}, n - 13);
        column({-2, -1, 0, 1, 2}, n - 12);
    }
    return out;
}

// floor(value) where the value is an exact cancellation of two equal terms
// in classes 2 and 6; those zeros count as negative on one side.
constexpr int32_t floorOrCancelled(double value, bool cancelled, bool cancelledIsNegative) {
    if (cancelled) {
        return cancelledIsNegative ? -1 : 0;
    }
    const int32_t truncated = static_cast<int32_t>(value);
    return value < truncated ? truncated - 1 : truncated;
}

constexpr SignatureOffsetTable buildSignatureOffsets() {
    SignatureOffsetTable table{};
    for (int32_t c = 0; c < kPeriodClasses; ++c) {
        const double angle = 22.5 * c * std::numbers::pi / 180.0;
        const double sine = tableSine(angle);
        const double cosine = tableCosine(angle);
        for (int32_t n = 0; n < kSignatureLength; ++n) {
            if (c == 4) {
                table[c][n] = verticalSample(n);
                continue;
            }
            const int32_t k = n - 12;  // across the ridges, along the normal
            for (int32_t m = 0; m < kSignatureReads; ++m) {
                const int32_t s = m - 4;  // along the ridge
                if (c == 0) {
                    table[c][n][m] = read(-k, s);
                    continue;
                }
                // With sin = cos (class 2) or sin = -cos (class 6) the two
                // terms cancel exactly when |k| = |s|.
                bool dxCancels = false;
                bool dyCancels = false;
                bool cancelledIsNegative = false;
                if (c == 2) {
                    dxCancels = k + s == 0;
                    dyCancels = s - k == 0;
                    cancelledIsNegative = k > 0;
                } else if (c == 6) {
                    dxCancels = k - s == 0;
                    dyCancels = s + k == 0;
                    cancelledIsNegative = s < 0;
                }
                const int32_t dx =
                    floorOrCancelled(k * sine + s * cosine, dxCancels, cancelledIsNegative);
                const int32_t dy =
                    floorOrCancelled(s * sine - k * cosine, dyCancels, cancelledIsNegative);
                table[c][n][m] = read(dy, dx);
            }
        }
    }
    return table;
}

constexpr SignatureOffsetTable kSignatureOffsets = buildSignatureOffsets();

}  // namespace

const SignatureOffsetTable& signatureOffsets() { return kSignatureOffsets; }

}  // namespace brellin
