// Cost of the floating-point environment guard that every extraction and
// comparison holds: the caller's environment already the default (the usual
// case: two register reads and one write), and a caller rounding downwards
// with flush-to-zero (the environment set and given back).
#include <benchmark/benchmark.h>

#include <cfenv>

#include <xmmintrin.h>

#include "fp_environment.h"

namespace {

void BM_DefaultFloatingPointGuard(benchmark::State& state) {
    const bool callerChanged = state.range(0) != 0;
    const unsigned int callerMxcsr = _mm_getcsr();
    if (callerChanged) {
        std::fesetround(FE_DOWNWARD);
        _mm_setcsr(_mm_getcsr() | 0x8040u);
    }
    for (auto _ : state) {
        const brellin::DefaultFloatingPoint guard;
        benchmark::ClobberMemory();
    }
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(callerMxcsr);
}
BENCHMARK(BM_DefaultFloatingPointGuard)->ArgName("caller_changed")->Arg(0)->Arg(1);

}  // namespace
