/*
 * Decides once per process whether AVX2 paths run: only in builds with AVX2 units and without
 * BRELLIN_SCALAR_ONLY, when the environment switch permits and the processor reports AVX2.
 */
#include "extract/cpu_features.h"

#include <cstdlib>

namespace brellin {

namespace {

#if defined(BRELLIN_AVX2_UNITS) && !defined(BRELLIN_SCALAR_ONLY)
bool detectAvx2() {
    const char* off = std::getenv("BRELLIN_DISABLE_AVX2");
    // Any value other than empty or exactly "0" disables AVX2, so "00" or "false" also disable it.
    if (off != nullptr && off[0] != '\0' && !(off[0] == '0' && off[1] == '\0')) {
        return false;
    }
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

}  // namespace

bool avx2Available() {
#if defined(BRELLIN_AVX2_UNITS) && !defined(BRELLIN_SCALAR_ONLY)
    // Process-wide by design: decided once, constant afterwards.
    static const bool available = detectAvx2();
    return available;
#else
    return false;
#endif
}

}  // namespace brellin
