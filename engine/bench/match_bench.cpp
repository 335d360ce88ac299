// Speed of the matcher on realistic templates: synthetic fingers of 40 to
// 60 minutiae against a rotated and shifted copy, and against an unrelated
// finger.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "match/matcher.h"
#include "../tests/match_fvc_templates.h"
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

// Real templates: the FVC protocol's comparisons on one sample set (live
// path at native size, 400-byte templates), all in one iteration with a
// reused workspace. Each comparison is timed on its own; median_us is the
// median over the comparisons of each one's fastest time over the
// iterations (the figure of the speed target), mean_us the mean time per
// comparison. Skipped when the images are absent.
enum FvcKind : int64_t { kGenuineAndImpostor = 0, kGenuineOnly = 1, kImpostorOnly = 2 };

const std::vector<std::vector<uint8_t>>& fvcTemplates(std::size_t set) {
    static std::map<std::size_t, std::vector<std::vector<uint8_t>>> cache;
    auto it = cache.find(set);
    if (it == cache.end()) {
        it = cache.emplace(set, brellin::testing::loadFvcTemplates(brellin::testing::kFvcSets[set], 400)).first;
    }
    return it->second;
}

void BM_MatchTemplatesFvc(benchmark::State& state) {
    const auto set = static_cast<std::size_t>(state.range(0));
    const auto kind = static_cast<FvcKind>(state.range(1));
    const auto& templates = fvcTemplates(set);
    if (templates.empty()) {
        state.SkipWithError("FVC images not found in " FCC_SHARED_DATA_DIR);
        return;
    }
    std::vector<std::pair<int32_t, int32_t>> pairs;
    if (kind != kImpostorOnly) {
        pairs = brellin::testing::fvcGenuinePairs();
    }
    if (kind != kGenuineOnly) {
        const auto impostors = brellin::testing::fvcImpostorPairs();
        pairs.insert(pairs.end(), impostors.begin(), impostors.end());
    }
    std::vector<double> fastest(pairs.size(), 1e30);
    double total = 0;
    brellin::MatchWorkspace work;
    for (auto _ : state) {
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(brellin::matchTemplates(work, templates[static_cast<std::size_t>(pairs[k].first)],
                                                             templates[static_cast<std::size_t>(pairs[k].second)]));
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            fastest[k] = std::min(fastest[k], took.count());
            total += took.count();
        }
    }
    std::vector<double> sorted = fastest;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    state.counters["median_us"] = sorted[sorted.size() / 2];
    state.counters["mean_us"] = total / static_cast<double>(state.iterations() * pairs.size());
    state.counters["comparisons"] = static_cast<double>(pairs.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs.size()));
}
BENCHMARK(BM_MatchTemplatesFvc)
    ->ArgNames({"set", "kind"})
    ->Args({0, kGenuineAndImpostor})
    ->Args({0, kGenuineOnly})
    ->Args({0, kImpostorOnly})
    ->Args({1, kGenuineAndImpostor})
    ->Unit(benchmark::kMillisecond);

}  // namespace
