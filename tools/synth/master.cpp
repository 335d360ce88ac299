// The master ridge pattern of a finger: an orientation field from cores and
// deltas (zero-pole model), and ridges grown from sparse random seeds by
// repeated filtering with a Gabor kernel oriented along the local ridges.
#include <algorithm>
#include <array>
#include <cmath>

#include "synth/fingerprint.h"
#include "synth/random.h"

namespace fcc::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kOrientations = 64;
constexpr int32_t kPeriods = 7;          // period bins from 0.94 to 1.06 times the finger's period
constexpr int32_t kRadius = 6;
constexpr int32_t kSide = 2 * kRadius + 1;
constexpr int32_t kIterations = 24;

using Kernel = std::array<float, kSide * kSide>;

double periodOfBin(double period, int32_t bin) { return period * (0.94 + 0.12 * bin / (kPeriods - 1)); }

// Kernel (bin, o) at index bin * kOrientations + o.
std::vector<Kernel> gaborKernels(double basePeriod) {
    std::vector<Kernel> kernels(kPeriods * kOrientations);
    for (int32_t k = 0; k < kPeriods * kOrientations; ++k) {
        const int32_t o = k % kOrientations;
        const double period = periodOfBin(basePeriod, k / kOrientations);
        const double sigma = 0.4 * period;
        const double theta = o * kPi / kOrientations;
        const double nx = -std::sin(theta), ny = std::cos(theta);
        double sum = 0, weight = 0;
        std::array<double, kSide * kSide> envelope{}, values{};
        for (int32_t dy = -kRadius; dy <= kRadius; ++dy)
            for (int32_t dx = -kRadius; dx <= kRadius; ++dx) {
                const int32_t i = (dy + kRadius) * kSide + dx + kRadius;
                envelope[i] = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                values[i] = envelope[i] * std::cos(2 * kPi * (dx * nx + dy * ny) / period);
                sum += values[i];
                weight += envelope[i];
            }
        // No response to flat grey: remove the mean in proportion to the envelope.
        for (int32_t i = 0; i < kSide * kSide; ++i)
            kernels[k][i] = static_cast<float>(values[i] - sum * envelope[i] / weight);
    }
    return kernels;
}

// Ridge orientation in [0, pi) at a point: the zero-pole model on slightly
// warped coordinates, so that no two fingers share the same smooth field.
double orientationAt(const FingerModel& m, double x, double y) {
    const double wx = x + m.warp * std::sin(y * m.warpFrequency + m.warpPhase);
    const double wy = y + m.warp * std::sin(x * m.warpFrequency * 1.3 + m.warpPhase * 0.7);
    x = wx;
    y = wy;
    double angle = 0;
    for (const Point& d : m.deltas) angle += std::atan2(y - d.y, x - d.x);
    for (const Point& c : m.cores) angle -= std::atan2(y - c.y, x - c.x);
    double theta = 0.5 * angle + m.tilt;
    theta = std::fmod(theta, kPi);
    if (theta < 0) theta += kPi;
    return theta;
}

}  // namespace

FingerModel makeFinger(uint64_t seed) {
    Random random(seed * 7919 + 17);
    FingerModel m;
    m.seed = seed;
    m.period = random.uniform(8.0, 8.8);
    m.centre = {m.width / 2.0 + random.uniform(-8, 8), m.height / 2.0 + random.uniform(-8, 8)};
    m.radiusX = random.uniform(160, 180);
    m.radiusY = random.uniform(215, 235);
    m.tilt = random.uniform(-0.3, 0.3);
    const double cx = m.centre.x + random.uniform(-60, 60);
    const double cy = m.centre.y + random.uniform(-90, 10);
    m.warp = random.uniform(10, 30);
    m.warpFrequency = random.uniform(0.008, 0.02);
    m.warpPhase = random.uniform(0, 2 * kPi);
    m.periodFrequency = random.uniform(0.01, 0.025);
    m.periodPhase = random.uniform(0, 2 * kPi);
    const double kind = random.uniform();
    if (kind < 0.35) {  // loop opening to the left
        m.cores.push_back({cx, cy});
        m.deltas.push_back({cx + random.uniform(50, 140), cy + random.uniform(70, 160)});
    } else if (kind < 0.7) {  // loop opening to the right
        m.cores.push_back({cx, cy});
        m.deltas.push_back({cx - random.uniform(50, 140), cy + random.uniform(70, 160)});
    } else {  // whorl
        const double gap = random.uniform(20, 40);
        m.cores.push_back({cx - 4, cy - gap / 2});
        m.cores.push_back({cx + 4, cy + gap / 2});
        m.deltas.push_back({cx - random.uniform(90, 120), cy + random.uniform(100, 140)});
        m.deltas.push_back({cx + random.uniform(90, 120), cy + random.uniform(100, 140)});
    }
    return m;
}

float Master::at(double x, double y) const {
    const int32_t w = model.width, h = model.height;
    if (!(x >= 0 && y >= 0 && x < w - 1 && y < h - 1)) return 0.0f;
    const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
    const double fx = x - x0, fy = y - y0;
    const float* r = ridge.data() + static_cast<std::size_t>(y0) * w + x0;
    const double top = r[0] * (1 - fx) + r[1] * fx;
    const double bottom = r[w] * (1 - fx) + r[w + 1] * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
}

Master renderMaster(const FingerModel& model) {
    const int32_t w = model.width, h = model.height;
    const auto kernels = gaborKernels(model.period);
    // Kernel index per pixel: local orientation and a slowly varying period.
    std::vector<uint16_t> orientation(static_cast<std::size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double theta = orientationAt(model, x + 0.5, y + 0.5);
            const int32_t o = static_cast<int32_t>(std::lround(theta / kPi * kOrientations)) % kOrientations;
            const double wave = 0.5 + 0.5 * std::sin(x * model.periodFrequency + model.periodPhase) *
                                          std::cos(y * model.periodFrequency * 0.8 + model.periodPhase * 1.7);
            const int32_t bin = std::clamp(static_cast<int32_t>(wave * kPeriods), 0, kPeriods - 1);
            orientation[static_cast<std::size_t>(y) * w + x] = static_cast<uint16_t>(bin * kOrientations + o);
        }

    Random random(model.seed * 104729 + 3);
    // Padded working fields: kRadius of zeros around, so the filter needs no edge tests.
    const int32_t pw = w + 2 * kRadius, ph = h + 2 * kRadius;
    std::vector<float> current(static_cast<std::size_t>(pw) * ph, 0.0f), next(current.size(), 0.0f);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (random.uniform() < 0.0012)
                current[static_cast<std::size_t>(y + kRadius) * pw + x + kRadius] =
                    static_cast<float>(random.uniform(-1, 1));

    for (int32_t iteration = 0; iteration < kIterations; ++iteration) {
        float peak = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Kernel& k = kernels[orientation[static_cast<std::size_t>(y) * w + x]];
                float sum = 0;
                for (int32_t dy = 0; dy < kSide; ++dy) {
                    const float* row = current.data() + static_cast<std::size_t>(y + dy) * pw + x;
                    const float* kr = k.data() + dy * kSide;
                    for (int32_t dx = 0; dx < kSide; ++dx) sum += kr[dx] * row[dx];
                }
                next[static_cast<std::size_t>(y + kRadius) * pw + x + kRadius] = sum;
                peak = std::max(peak, std::fabs(sum));
            }
        // Saturate: the strongest quarter of the response range becomes full ridge or valley.
        const float gain = peak > 0 ? 4.0f / peak : 0.0f;
        for (float& v : next) v = std::clamp(v * gain, -1.0f, 1.0f);
        std::swap(current, next);
    }

    Master master{model, std::vector<float>(static_cast<std::size_t>(w) * h)};
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(y + kRadius) * pw + kRadius, w,
                    master.ridge.begin() + static_cast<std::ptrdiff_t>(y) * w);
    return master;
}

}  // namespace fcc::synth
