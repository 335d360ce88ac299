// Speed of the matcher on realistic templates: synthetic fingers of 40 to
// 60 minutiae against a rotated and shifted copy, and against an unrelated
// finger.
#include <benchmark/benchmark.h>

#include "match/matcher.h"
#include "../tests/match_test_templates.h"

namespace {

using brellin::testing::makeTemplate;
using brellin::testing::syntheticFinger;
using brellin::testing::transformed;

void BM_MatchTemplatesSameFinger(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    const auto base = syntheticFinger(21, count);
    const auto a = makeTemplate(base);
    const auto b = makeTemplate(transformed(base, 4, 9, -6));
    for (auto _ : state) {
        benchmark::DoNotOptimize(brellin::matchTemplates(a, b));
    }
}
BENCHMARK(BM_MatchTemplatesSameFinger)->Arg(40)->Arg(50)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_MatchTemplatesOtherFinger(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    const auto a = makeTemplate(syntheticFinger(22, count));
    const auto b = makeTemplate(syntheticFinger(23, count));
    for (auto _ : state) {
        benchmark::DoNotOptimize(brellin::matchTemplates(a, b));
    }
}
BENCHMARK(BM_MatchTemplatesOtherFinger)->Arg(40)->Arg(60)->Unit(benchmark::kMicrosecond);

// With a reused workspace: the comparison itself, without the allocation.
void BM_MatchTemplatesReusedWorkspace(benchmark::State& state) {
    const auto base = syntheticFinger(24, 50);
    const auto a = makeTemplate(base);
    const auto b = makeTemplate(transformed(base, -4, -5, 8));
    brellin::MatchWorkspace work;
    for (auto _ : state) {
        benchmark::DoNotOptimize(brellin::matchTemplates(work, a, b));
    }
}
BENCHMARK(BM_MatchTemplatesReusedWorkspace)->Unit(benchmark::kMicrosecond);

}  // namespace
