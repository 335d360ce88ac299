// What the processor offers beyond the instructions every build may use.
#pragma once

namespace brellin {

// True when this processor runs AVX2 and this build has the stages' AVX2
// variants (the *_avx2.cpp files; never in a build with BRELLIN_SCALAR_ONLY).
//
// A switch for testing and comparing: with the environment variable
// BRELLIN_DISABLE_AVX2 set to anything but empty or "0" when the process first
// asks, the answer is false, so an AVX2 machine runs the SSE2 code every
// processor without AVX2 runs (the tests run a second time that way, and the
// benchmarks can compare the two). The variable is read once per process;
// the answer never changes afterwards. Results are the same either way.
bool avx2Available();

}  // namespace brellin
