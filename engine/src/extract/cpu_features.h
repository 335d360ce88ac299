// What the processor offers beyond the instructions every build may use.
#pragma once

namespace brellin {

// True when this processor runs AVX2 and this build has the stages' AVX2
// variants (the *_avx2.cpp files; never in a build with BRELLIN_SCALAR_ONLY).
bool avx2Available();

}  // namespace brellin
