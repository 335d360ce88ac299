// Skeleton labelling 32 pixels at a time with AVX2 (see
// skeleton_label_rows.h). Call only after avx2Available() said yes.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/cpu_features.h"
#include "extract/skeleton_labels.h"

namespace brellin {

// labelFromUnchangedBits with stretches of 32: labels the window (columns
// firstColumn .. lastColumn, rows firstRow .. lastRow) row by row and
// returns true when that is exact and the reads stay inside the image;
// false, with the image untouched, if not.
bool labelFromUnchangedBitsAvx2(const SkeletonImage& image, int32_t firstColumn,
                                int32_t lastColumn, int32_t firstRow, int32_t lastRow,
                                std::vector<uint8_t>* scratch);

}  // namespace brellin
