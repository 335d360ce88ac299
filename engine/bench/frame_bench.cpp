// Speed of the frame around the stages: card resampling, one whole
// extraction of a live image, and the 600 dpi card path.
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/frame_test_support.h"
#include "card_images.h"
#include "extract/driver.h"

namespace {

using brellin::testing_support::ridgePattern;

// Times the shrinking of a 520 x 588 card to 432 x 490, the 600 dpi sizes: 520 x 500 / 600 =
// 433.3, rounded down to even, is 432, and 588 x 500 / 600 = 490. The target is allocated once,
// outside the timing.
void BM_ResampleCard(benchmark::State& state) {
    const std::vector<uint8_t> card = ridgePattern(520, 588, 10.1);
    std::vector<uint8_t> target(432 * 490);
    for (auto _ : state) {
        brellin::resampleImage(card, 520, 588, target, 432, 490);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_ResampleCard)->Unit(benchmark::kMicrosecond);

void BM_ExtractLiveImage(benchmark::State& state) {
    const std::vector<uint8_t> live = ridgePattern(248, 292, 8.4);
    // The context is created once, so every iteration after the first runs on the same context
    // rather than a fresh one.
    brellin::ExtractionContext context;
    std::vector<uint8_t> record(400);
    int32_t length = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            brellin::extractImage(context, live, 248, 292, 400, record, length));
    }
}
BENCHMARK(BM_ExtractLiveImage)->Unit(benchmark::kMillisecond);

void BM_CardTemplate600(benchmark::State& state) {
    const std::vector<uint8_t> card = ridgePattern(520, 588, 10.1);
    // The session and context live across all iterations, so only the first run starts from empty
    // objects.
    brellin::EngineSession session;
    brellin::ExtractionContext context;
    std::vector<uint8_t> record(600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            brellin::cardTemplate600(session, context, card, 520, 588, record));
    }
}
BENCHMARK(BM_CardTemplate600)->Unit(benchmark::kMillisecond);

}  // namespace
