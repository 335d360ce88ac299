// Compiled with AVX2 enabled (see engine/CMakeLists.txt): only functions of
// internal linkage and the entry point live here, and the entry point runs
// only on processors that have AVX2.
#include "extract/skeleton_labels_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include "extract/byte_lanes_avx2.h"
#include "extract/skeleton_label_rows.h"

namespace brellin {

bool labelFromUnchangedBitsAvx2(const SkeletonImage& image, int32_t firstColumn,
                                int32_t lastColumn, int32_t firstRow, int32_t lastRow,
                                std::vector<uint8_t>* scratch) {
    return labelFromUnchangedBits<Avx2Lanes>(image, firstColumn, lastColumn, firstRow, lastRow,
                                             scratch);
}

}  // namespace brellin

#else

namespace brellin {

bool labelFromUnchangedBitsAvx2(const SkeletonImage&, int32_t, int32_t, int32_t, int32_t,
                                std::vector<uint8_t>*) {
    return false;
}

}  // namespace brellin

#endif
