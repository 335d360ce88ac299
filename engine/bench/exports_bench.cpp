// Throughput of the exported card check, CompareLiveFPwithIDCardFP, on one
// and on two threads at once: card = a whole FVC2002 DB1 impression (500 dpi),
// live = the 248 x 292 centre of another impression of the same finger.
// items_per_second is the number of checks per second of all threads
// together. Skipped when the FVC images are absent.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brellin.h"
#include "../tests/fvc_images.h"

namespace {

constexpr int32_t kFvcWidth = 388;
constexpr int32_t kFvcHeight = 374;
constexpr int32_t kLiveWidth = 248;
constexpr int32_t kLiveHeight = 292;

struct CardCheck {
    std::vector<uint8_t> live;
    std::vector<uint8_t> card;
};

const std::vector<CardCheck>& cardChecks() {
    static const std::vector<CardCheck> checks = [] {
        std::vector<CardCheck> out;
        const std::filesystem::path folder = std::filesystem::path(FCC_SHARED_DATA_DIR) / "fvc2002-db1b";
        for (int finger = 101; finger <= 110; ++finger) {
            const auto file = [&](int impression) {
                return folder / (std::to_string(finger) + "_" + std::to_string(impression) + ".tif");
            };
            CardCheck check;
            check.card = brellin::fvc::readFvcPixels(file(1), kFvcWidth, kFvcHeight);
            const std::vector<uint8_t> other = brellin::fvc::readFvcPixels(file(2), kFvcWidth, kFvcHeight);
            if (check.card.empty() || other.empty()) {
                continue;
            }
            const int32_t dx = (kFvcWidth - kLiveWidth) / 2;
            const int32_t dy = (kFvcHeight - kLiveHeight) / 2;
            for (int32_t y = 0; y < kLiveHeight; ++y) {
                const auto row = other.begin() + static_cast<std::ptrdiff_t>(y + dy) * kFvcWidth + dx;
                check.live.insert(check.live.end(), row, row + kLiveWidth);
            }
            out.push_back(std::move(check));
        }
        return out;
    }();
    return checks;
}

void BM_CompareLiveFPwithIDCardFP(benchmark::State& state) {
    const std::vector<CardCheck>& checks = cardChecks();
    if (checks.empty()) {
        state.SkipWithError("FVC images not found in " FCC_SHARED_DATA_DIR);
        return;
    }
    auto k = static_cast<std::size_t>(state.thread_index());
    for (auto _ : state) {
        const CardCheck& check = checks[k % checks.size()];
        int32_t grade = 0;
        benchmark::DoNotOptimize(CompareLiveFPwithIDCardFP(check.live.data(), check.card.data(), kFvcWidth,
                                                           kFvcHeight, &grade));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareLiveFPwithIDCardFP)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
