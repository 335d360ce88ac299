// Speed of the ridge map and of thinning on the rasters of a live-sized
// image (the stages before them run once, outside the timing; the copy of
// the input raster is inside it and small beside the stage).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/frame_test_support.h"
#include "extract/direction_field.h"
#include "extract/driver.h"
#include "extract/prenormalise.h"
#include "extract/ridge_period.h"
#include "extract/ridge_map.h"
#include "extract/thinning.h"

namespace {

using brellin::testing_support::RecordingObserver;

// Runs one extraction of the synthetic 248 x 292 image with a recording observer and keeps every
// raster it reports. Each benchmark builds its own instance before its loop.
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
        // The width and height of the ridge raster serve as the working size for all the full-size
        // stages below.
        width = recorded.rasters.at("16_ridge").width;
        height = recorded.rasters.at("16_ridge").height;
    }
    // at throws std::out_of_range when the extraction recorded no raster of that name.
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
        // work is reset from the recorded smoothed raster on each iteration so every run starts
        // from the same input.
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
        // The same reset applies to thinning, from the recorded ridge raster.
        work = ridges;
        brellin::thinRidges(live.width, live.height, work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ThinRidgesLive)->Unit(benchmark::kMicrosecond);

// The front stages on the same rasters: both smoothing passes, both
// direction estimates with the background marking, the block directions
// and periods, and the pre-normalisation of the input.
void BM_SmoothAlongDirectionsLive(benchmark::State& state) {
    const LiveRasters live;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    for (auto _ : state) {
        // Each pass gets a fresh copy of its recorded input (the padded image, then the 09_smooth
        // raster) and its own direction raster. Both copies fall inside the timing.
        first = live.raster("04_padded");
        brellin::smoothAlongDirections(live.width, live.height, first, live.raster("08_dir"));
        second = live.raster("09_smooth");
        brellin::smoothAlongDirections(live.width, live.height, second, live.raster("11_dir"));
        benchmark::DoNotOptimize(first.data());
        benchmark::DoNotOptimize(second.data());
    }
}
BENCHMARK(BM_SmoothAlongDirectionsLive)->Unit(benchmark::kMicrosecond);

void BM_PixelDirectionsLive(benchmark::State& state) {
    const LiveRasters live;
    // Direction estimation works on the half-size rasters, so both dimensions are halved with
    // integer division.
    const int32_t hw = live.width / 2;
    const int32_t hh = live.height / 2;
    std::vector<uint8_t> half;
    std::vector<uint8_t> directions;
    for (auto _ : state) {
        half = live.raster("06_half");
        // directions is zeroed each iteration so the first estimate never sees the previous
        // iteration's output. The second estimate then runs on the same directions after
        // background marking.
        directions.assign(half.size(), 0);
        brellin::estimatePixelDirections(hw, hh, half, directions, 6);
        brellin::markBackground(hw, hh, directions, half, 12);
        half = live.raster("10_half");
        brellin::estimatePixelDirections(hw, hh, half, directions, 6);
        benchmark::DoNotOptimize(directions.data());
    }
}
BENCHMARK(BM_PixelDirectionsLive)->Unit(benchmark::kMicrosecond);

void BM_BlocksAndPeriodsLive(benchmark::State& state) {
    const LiveRasters live;
    const auto& blockRaster = live.recorded.rasters.at("13_blockdir");
    // There is one byte per block: blocks and periods both take the size of the recorded block
    // raster.
    std::vector<uint8_t> blocks(blockRaster.pixels.size());
    std::vector<uint8_t> periods(blocks.size());
    const std::vector<uint8_t>& classes = live.raster("14_class");
    for (auto _ : state) {
        brellin::buildBlockDirectionMap(live.width / 2, live.height / 2, blockRaster.width,
                                        blockRaster.height, live.raster("11_dir"), blocks);
        // The period estimate's return value goes to DoNotOptimize so the compiler cannot drop the
        // call as unused.
        benchmark::DoNotOptimize(brellin::estimateRidgePeriods(
            live.width, live.height, live.raster("12_smooth"), classes, periods));
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_BlocksAndPeriodsLive)->Unit(benchmark::kMicrosecond);

void BM_PreNormaliseLive(benchmark::State& state) {
    // Pre-normalisation runs on the synthetic input itself at its own 248 x 292 size, so it needs
    // no recorded rasters.
    const std::vector<uint8_t> live = brellin::testing_support::ridgePattern(248, 292, 8.4);
    std::vector<uint8_t> work;
    for (auto _ : state) {
        work = live;
        brellin::preNormalise(248, 292, work);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_PreNormaliseLive)->Unit(benchmark::kMicrosecond);

}  // namespace
