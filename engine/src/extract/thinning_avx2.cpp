// Compiled with AVX2 enabled (see engine/CMakeLists.txt): only functions of
// internal linkage and the entry point live here, and the entry point runs
// only on processors that have AVX2.
#include "extract/thinning_avx2.h"

#if defined(BRELLIN_AVX2_UNITS) && defined(__AVX2__) && !defined(BRELLIN_SCALAR_ONLY)
#include "extract/byte_lanes_avx2.h"
#include "extract/thinning_stretches.h"

namespace brellin {

PeelPosition peelRowsAvx2(const PeelPass& pass, uint8_t i, PeelPosition at) {
    const StretchMarks<Avx2Lanes> marks(Marks{i, static_cast<uint8_t>(200 - i)});
    return peelRows<Avx2Lanes>(pass, marks, at);
}

int32_t pruneRowAvx2(uint8_t* row, std::ptrdiff_t width, int32_t x, int32_t endColumn,
                     std::size_t limit) {
    return pruneStretches<Avx2Lanes>(row, width, x, endColumn, limit);
}

}  // namespace brellin

#else

namespace brellin {

PeelPosition peelRowsAvx2(const PeelPass&, uint8_t, PeelPosition at) { return at; }

int32_t pruneRowAvx2(uint8_t*, std::ptrdiff_t, int32_t x, int32_t, std::size_t) { return x; }

}  // namespace brellin

#endif
