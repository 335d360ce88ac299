// Speed of the ridge map and of thinning on the rasters of a live-sized
// image (the stages before them run once, outside the timing; the copy of
// the input raster is inside it and small beside the stage).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/frame_test_support.h"
#include "extract/driver.h"
#include "extract/ridge_map.h"
#include "extract/thinning.h"

namespace {

using brellin::testing_support::RecordingObserver;

struct LiveRasters {
    RecordingObserver recorded;
    int32_t width = 0;
    int32_t height = 0;

    LiveRasters() {
        const std::vector<uint8_t> live = brellin::testing_support::ridgePattern(248, 292, 8.4);
        brellin::ExtractionContext context;
        std::vector<uint8_t> record(400);
        int32_t length = 0;
        brellin::extractImage(context, live, 248, 292, 400, record, length, &recorded);
        width = recorded.rasters.at("16_ridge").width;
        height = recorded.rasters.at("16_ridge").height;
    }
    const std::vector<uint8_t>& raster(const char* name) const {
        return recorded.rasters.at(name).pixels;
    }
};

void BM_MakeRidgeMapLive(benchmark::State& state) {
    const LiveRasters live;
    const std::vector<uint8_t>& smooth = live.raster("12_smooth");
    const std::vector<uint8_t>& directions = live.raster("11_dir");
    const std::vector<uint8_t>& periods = live.raster("15_period");
    std::vector<uint8_t> work;
    for (auto _ : state) {
        work = smooth;
        brellin::makeRidgeMap(live.width, live.height, work, directions, periods);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_MakeRidgeMapLive)->Unit(benchmark::kMicrosecond);

void BM_ThinRidgesLive(benchmark::State& state) {
    const LiveRasters live;
    const std::vector<uint8_t>& ridges = live.raster("16_ridge");
    std::vector<uint8_t> work;
    for (auto _ : state) {
        work = ridges;
        brellin::thinRidges(live.width, live.height, work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ThinRidgesLive)->Unit(benchmark::kMicrosecond);

}  // namespace
