// Impressions of a master: where the finger lands, how hard it presses and
// how the sensor or the card print renders it.
#include <algorithm>
#include <cmath>
#include <optional>

#include "synth/fingerprint.h"
#include "synth/random.h"

namespace fcc::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A smooth random field in about [-1, 1]: a few long cosine waves.
class SmoothField {
public:
    // Each of the four waves gets a random direction, a wavelength within 30 % of the given one
    // and a phase: three draws from random per wave, in that order.
    SmoothField(Random& random, double wavelength) {
        for (auto& w : waves_) {
            const double angle = random.uniform(0, 2 * kPi);
            const double length = wavelength * random.uniform(0.7, 1.3);
            w = {std::cos(angle) * 2 * kPi / length, std::sin(angle) * 2 * kPi / length, random.uniform(0, 2 * kPi)};
        }
    }
    double at(double x, double y) const {
        double sum = 0;
        for (const auto& w : waves_) sum += std::cos(w.kx * x + w.ky * y + w.phase);
        // Four cosines sum to at most ±4, so the field's bounds are ±2.
        return sum / 2.0;
    }

private:
    struct Wave {
        double kx, ky, phase;
    };
    Wave waves_[4];
};

}  // namespace

Impression impressionOf(const FingerModel& model, int32_t k) {
    // Both seeds follow from the model's seed and k alone, so the same finger and k always give
    // the same impression.
    Random random(model.seed * 1000003 + static_cast<uint64_t>(k) * 7777 + 11);
    Impression imp;
    imp.seed = model.seed * 65537 + static_cast<uint64_t>(k);
    // The reference keeps the defaults: no rotation, shift, pressure or stretch, full contrast,
    // and noise 5.
    if (k == 0) {
        imp.noise = 5;
        return imp;
    }
    // Each value takes the next number from random, so reordering these lines changes every
    // impression.
    imp.rotation = random.uniform(-12, 12) * kPi / 180;
    imp.shiftX = random.uniform(-22, 22);
    imp.shiftY = random.uniform(-22, 22);
    imp.pressure = random.uniform(-0.25, 0.3);
    imp.noise = random.uniform(5, 12);
    imp.contrast = random.uniform(0.75, 1.0);
    return imp;
}

imageio::GreyImage renderImpression(const Master& master, const Impression& imp, int32_t width, int32_t height,
                                    int32_t dpi) {
    const FingerModel& m = master.model;
    // One generator feeds the contact and dryness fields and then one normal draw per pixel in row
    // order. Changing that order changes every pixel's noise.
    Random random(imp.seed * 31 + 5);
    const SmoothField contact(random, 140.0);
    const SmoothField dryness(random, 45.0);
    // At 300 dpi each output pixel spans 500 / 300 ≈ 1.67 master pixels and is averaged over 2 x 2
    // samples.
    const double scale = 500.0 / dpi;
    const int32_t samples = dpi < 500 ? 2 : 1;  // supersampling per axis when shrinking
    const double c = std::cos(imp.rotation), s = std::sin(imp.rotation);
    // Pressure widens the contact ellipse by 12 % per unit: pressure 0.3 makes rx 170 × 1.036 ≈
    // 176.
    const double rx = m.radiusX * (1 + 0.12 * imp.pressure), ry = m.radiusY * (1 + 0.12 * imp.pressure);
    // The skin's elastic stretch: a smooth displacement across the contact,
    // drawn from a generator of its own so that unstretched impressions stay
    // exactly as they were.
    std::optional<SmoothField> stretchX, stretchY;
    if (imp.stretch != 0) {
        Random stretchRandom(imp.seed * 131 + 71);
        stretchX.emplace(stretchRandom, 360.0);
        stretchY.emplace(stretchRandom, 360.0);
    }

    imageio::GreyImage out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height)};
    for (int32_t v = 0; v < height; ++v)
        for (int32_t u = 0; u < width; ++u) {
            double ink = 0, inside = 0;
            for (int32_t sy = 0; sy < samples; ++sy)
                for (int32_t sx = 0; sx < samples; ++sx) {
                    // The sample's offset from the image centre, scaled to 500 dpi and moved by
                    // the shift; a zero shift centres the finger.
                    const double ox = (u + (sx + 0.5) / samples - width / 2.0) * scale - imp.shiftX;
                    const double oy = (v + (sy + 0.5) / samples - height / 2.0) * scale - imp.shiftY;
                    double mx = m.centre.x + c * ox + s * oy;
                    double my = m.centre.y - s * ox + c * oy;
                    if (stretchX) {
                        // The field reaches ±2, so halving it keeps the displacement within
                        // ±stretch.
                        mx += imp.stretch / 2 * stretchX->at(ox, oy);
                        my += imp.stretch / 2 * stretchY->at(ox, oy);
                    }
                    const double dx = (mx - m.centre.x) / rx, dy = (my - m.centre.y) / ry;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    // A soft edge: the mask rises from 0 on the ellipse to 1 about 8 pixels inside
                    // along the shorter axis. With rx 170, ry 225 and d 0.98 it is 0.02 × 170 / 8
                    // ≈ 0.43.
                    const double mask = std::clamp((1 - d) * std::min(rx, ry) / 8.0, 0.0, 1.0);
                    double r = master.at(mx, my) + 0.45 * imp.pressure + 0.25 * contact.at(mx, my);
                    // Dry patches break ridges where the field runs high.
                    r -= std::max(0.0, dryness.at(mx, my) - 0.9) * 1.5;
                    // Maps r from [-0.4, 0.4] onto ink 0..1, so r 0 gives 0.5. The pressure term
                    // in r shifts more of the pattern toward full ink as pressure rises.
                    const double t = std::clamp((r + 0.4) / 0.8, 0.0, 1.0);
                    ink += mask * t;
                    inside += mask;
                }
            ink /= samples * samples;
            inside /= samples * samples;
            const double background = 238, valley = 214, ridge = 48;
            const double paper = background + (valley - background) * inside;
            // Paper goes from 238 outside the contact to 214 inside, and ink pulls it toward 48 by
            // the contrast. Fully inside a ridge with contrast 0.75 gives 214 - 0.75 × 166 ≈ 89.
            double grey = paper - imp.contrast * (paper - ridge) * ink;
            grey += imp.noise * random.normal();
            out.pixels[static_cast<std::size_t>(v) * width + u] =
                static_cast<uint8_t>(std::clamp(std::lround(grey), 0L, 255L));
        }
    return out;
}

CardWindow cardWindow(int32_t layout) {
    // Layouts outside 1 to 4 give {-1, -1}.
    switch (layout) {
        case 1: return {700, 710};
        case 2: return {66, 922};
        case 3: return {700, 68};
        case 4: return {66, 280};
        default: return {-1, -1};
    }
}

imageio::RgbImage renderCard(const Master& master, const Impression& imp, int32_t layout) {
    const CardWindow window = cardWindow(layout);
    // The card grows to hold the window when it reaches past the standard size. Layout 1's row 710
    // + 294 makes it 1004 high, while layout 3 fits within 1012 x 638.
    const int32_t width = std::max(kCardWidth, window.column + kCardWindowWidth);
    const int32_t height = std::max(kCardHeight, window.row + kCardWindowHeight);
    imageio::RgbImage card{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const auto put = [&](int32_t x, int32_t y, double r, double g, double b) {
        // Three bytes per pixel in red, green, blue order, rows of width pixels.
        uint8_t* p = card.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        p[0] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
        p[1] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
        p[2] = static_cast<uint8_t>(std::clamp(std::lround(b), 0L, 255L));
    };
    Random random(imp.seed * 97 + 13);
    // Card stock: pale blue with a fine wave pattern, a photo box and lines of print.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double wave = 6 * std::sin(x * 0.09 + 4 * std::sin(y * 0.031));
            put(x, y, 206 + wave, 220 + wave, 236 + wave / 2);
        }
    const auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, double r, double g, double b) {
        for (int32_t y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(width, x1); ++x) put(x, y, r, g, b);
    };
    box(60, 60, 330, 400, 150, 140, 135);   // photo
    box(60, 440, 600, 470, 40, 45, 70);     // name line
    for (int32_t line = 0; line < 4; ++line) box(360, 90 + 60 * line, 360 + 200 - 30 * line, 110 + 60 * line, 60, 65, 90);

    // The printed fingerprint: dark ink on white paper in the window.
    Impression printed = imp;
    // The print is rendered noiseless; noise is added below once per card pixel, the same amount
    // on all three channels.
    printed.noise = 0;
    const imageio::GreyImage print = renderImpression(master, printed, kCardWindowWidth, kCardWindowHeight, 300);
    for (int32_t y = 0; y < kCardWindowHeight; ++y)
        for (int32_t x = 0; x < kCardWindowWidth; ++x) {
            // a is the ink, from 0 on white to 1 on black; it blends the paper colour (244, 241,
            // 232) toward the ink colour (25, 28, 62).
            const double a = (255 - print.pixels[static_cast<std::size_t>(y) * kCardWindowWidth + x]) / 255.0;
            const double n = imp.noise * random.normal();
            put(window.column + x, window.row + y, 244 * (1 - a) + 25 * a + n, 241 * (1 - a) + 28 * a + n,
                232 * (1 - a) + 62 * a + n);
        }
    return card;
}

}  // namespace fcc::synth
