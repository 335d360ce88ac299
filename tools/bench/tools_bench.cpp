// Speed of the card check's parts on real-sized inputs: live extraction
// (248 x 292), card extraction (520 x 588 at 600 dpi), matchTemplates on the
// templates of an FVC set (or of the shipped samples when it is absent), and
// Finger_Match end to end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>

#include "card_images.h"
#include "extract/driver.h"
#include "imaging/image.h"
#include "match/matcher.h"
#include "session.h"
#ifdef FCC_HAVE_KESTROM
#include <kestrom.h>
#endif

namespace fs = std::filesystem;
using namespace fcc;

namespace {

const fs::path kSamples = fs::path(FCC_SOURCE_DIR) / "samples";

imageio::GreyImage liveSample() { return imageio::readGreyImage(kSamples / "live-holder.pgm"); }

// The card window of the shipped card scan (layout 3), grey as the bridge makes it.
std::vector<uint8_t> cardWindow() {
    const auto card = imageio::readGreyImage(kSamples / "card-layout3.bmp");
    std::vector<uint8_t> window;
    for (int32_t y = 0; y < 294; ++y)
        for (int32_t x = 0; x < 260; ++x) window.push_back(card.at(700 + x, 68 + y));
    return window;
}

std::vector<uint8_t> doubled(const std::vector<uint8_t>& window) {
    std::vector<uint8_t> out(520 * 588);
    for (int32_t y = 0; y < 588; ++y)
        for (int32_t x = 0; x < 520; ++x) out[static_cast<std::size_t>(y) * 520 + x] = window[(y / 2) * 260 + x / 2];
    return out;
}

void BM_LiveExtraction(benchmark::State& state) {
    const auto image = liveSample();
    brellin::ExtractionContext context;
    std::array<uint8_t, 400> record{};
    for (auto _ : state) {
        int32_t length = 0;
        benchmark::DoNotOptimize(brellin::extractImage(context, image.pixels, 248, 292, 400, record, length));
    }
}
BENCHMARK(BM_LiveExtraction)->Unit(benchmark::kMillisecond);

void BM_CardExtraction600(benchmark::State& state) {
    const auto card = doubled(cardWindow());
    brellin::EngineSession session;
    brellin::ExtractionContext context;
    std::array<uint8_t, 600> record{};
    for (auto _ : state)
        benchmark::DoNotOptimize(brellin::cardTemplate600(session, context, card, 520, 588, record));
}
BENCHMARK(BM_CardExtraction600)->Unit(benchmark::kMillisecond);

// Templates of a folder of FINGER_IMPRESSION.tif files with their pairs
// (genuine: impressions of one finger; impostor: first impressions).
struct PairSet {
    std::vector<std::array<uint8_t, 400>> templates;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
};

PairSet loadPairs() {
    PairSet set;
    std::vector<std::pair<std::string, std::size_t>> names;  // finger, template index
    const fs::path fvc = fs::path(FCC_SHARED_DATA_DIR) / "fvc2002-db1b";
    std::vector<fs::path> files;
    if (fs::is_directory(fvc)) {
        for (const auto& e : fs::directory_iterator(fvc))
            if (e.path().extension() == ".tif") files.push_back(e.path());
    } else {
        files = {kSamples / "live-holder.pgm", kSamples / "scanner" / "scan-1.pgm", kSamples / "live-other.pgm",
                 kSamples / "scanner" / "scan-2.pgm"};
    }
    std::sort(files.begin(), files.end());
    brellin::ExtractionContext context;
    std::vector<std::string> fingers;
    std::vector<bool> first;
    for (const auto& f : files) {
        const auto image = imageio::readGreyImage(f);
        std::array<uint8_t, 400> record{};
        int32_t length = 0;
        if (brellin::extractImage(context, image.pixels, image.width, image.height, 400, record, length) != 0) continue;
        const std::string stem = f.stem().string();
        const std::string finger = stem.substr(0, stem.find_first_of("_-"));
        first.push_back(fingers.empty() || fingers.back() != finger);
        fingers.push_back(finger);
        set.templates.push_back(record);
    }
    for (std::size_t a = 0; a < fingers.size(); ++a)
        for (std::size_t b = a + 1; b < fingers.size(); ++b)
            if (fingers[a] == fingers[b] || (first[a] && first[b])) set.pairs.emplace_back(a, b);
    return set;
}

void BM_MatchTemplates(benchmark::State& state) {
    static const PairSet set = loadPairs();
    if (set.pairs.empty()) {
        state.SkipWithError("no templates");
        return;
    }
    // Per pair: the time of its first run (one cold pass over the pairs) and
    // its fastest over several passes, which other work on the machine
    // disturbs far less. median_us is the median over the pairs of the
    // fastest, cold_median_us that of the first.
    constexpr int32_t kPasses = 7;
    std::vector<double> cold;
    std::vector<double> fastest(set.pairs.size(), 1e30);
    for (int32_t pass = 0; pass < kPasses; ++pass) {
        for (std::size_t k = 0; k < set.pairs.size(); ++k) {
            const auto& [a, b] = set.pairs[k];
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(brellin::matchTemplates(set.templates[a], set.templates[b]));
            const double took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            fastest[k] = std::min(fastest[k], took);
            if (pass == 0) {
                cold.push_back(took);
            }
        }
    }
    const auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        return times[times.size() / 2];
    };
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& [a, b] = set.pairs[k];
        benchmark::DoNotOptimize(brellin::matchTemplates(set.templates[a], set.templates[b]));
        k = (k + 1) % set.pairs.size();
    }
    state.counters["pairs"] = static_cast<double>(set.pairs.size());
    state.counters["median_us"] = median(fastest);
    state.counters["cold_median_us"] = median(cold);
}
BENCHMARK(BM_MatchTemplates)->Unit(benchmark::kMicrosecond);

#ifdef FCC_HAVE_KESTROM
void BM_FingerMatch(benchmark::State& state) {
    const auto live = liveSample();
    const auto window = cardWindow();
    for (auto _ : state) {
        int32_t score = 0;
        benchmark::DoNotOptimize(Finger_Match(live.pixels.data(), window.data(), 3, &score));
    }
}
BENCHMARK(BM_FingerMatch)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
