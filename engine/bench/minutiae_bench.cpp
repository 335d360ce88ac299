// Speed of minutiae detection and template building on the skeleton of a
// live-sized image (the stages before them run once, outside the timing).
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "../tests/frame_test_support.h"
#include "extract/driver.h"
#include "extract/minutiae_detection.h"
#include "extract/template_building.h"
#include "session.h"

namespace {

using brellin::testing_support::ridgePattern;

// Keeps the skeleton and the direction classes of one extraction.
class SkeletonGrab : public brellin::ExtractionObserver {
public:
    // Copies the two rasters the timed stages need, chosen by stage name, and ignores every other
    // raster, value and byte block.
    void onRaster(std::string_view name, int32_t, int32_t,
                  std::span<const uint8_t> pixels) override {
        if (name == "18_skeleton") {
            skeleton.assign(pixels.begin(), pixels.end());
        } else if (name == "14_class") {
            classes.assign(pixels.begin(), pixels.end());
        }
    }
    void onValue(std::string_view, std::string_view) override {}
    void onBytes(std::string_view, std::span<const uint8_t>) override {}

    std::vector<uint8_t> skeleton;
    std::vector<uint8_t> classes;
};

// Builds the inputs once. It configures the session for the 248 x 292 synthetic image and runs one
// whole extraction with the grab as observer, so the session's padded and block sizes match the
// captured rasters.
struct LiveSkeleton {
    brellin::EngineSession session;
    SkeletonGrab grab;

    LiveSkeleton() {
        const std::vector<uint8_t> live = ridgePattern(248, 292, 8.4);
        brellin::configureSession(session, 248, 292, 500, 400);
        brellin::ExtractionContext context;
        std::vector<uint8_t> record(400);
        int32_t length = 0;
        context.extract(session, live, record, length, &grab);
    }
};

void BM_DetectMinutiaeLive(benchmark::State& state) {
    const LiveSkeleton live;
    const brellin::EngineSession& s = live.session;
    std::vector<uint8_t> work;
    for (auto _ : state) {
        // work is refilled from the skeleton on each iteration so every detection starts from the
        // same raster; the copy is part of the timing.
        work = live.grab.skeleton;
        brellin::detectMinutiae(s.paddedWidth, s.paddedHeight, s.blockColumns, s.blockRows, work,
                                live.grab.classes);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_DetectMinutiaeLive)->Unit(benchmark::kMicrosecond);

void BM_BuildTemplateLive(benchmark::State& state) {
    const LiveSkeleton live;
    const brellin::EngineSession& s = live.session;
    // Detection runs once here, outside the timing, and its output labels feed every iteration's
    // template building.
    std::vector<uint8_t> labels = live.grab.skeleton;
    brellin::detectMinutiae(s.paddedWidth, s.paddedHeight, s.blockColumns, s.blockRows, labels,
                            live.grab.classes);
    std::vector<uint8_t> record(400);
    for (auto _ : state) {
        brellin::buildTemplate(s, labels, live.grab.classes, record);
        benchmark::DoNotOptimize(record.data());
    }
}
BENCHMARK(BM_BuildTemplateLive)->Unit(benchmark::kMicrosecond);

}  // namespace
