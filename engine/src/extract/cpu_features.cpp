#include "extract/cpu_features.h"

namespace brellin {

bool avx2Available() {
#if defined(BRELLIN_AVX2_UNITS) && !defined(BRELLIN_SCALAR_ONLY)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace brellin
