// Deterministic synthetic fingerprints: a ridge pattern grown by oriented
// filtering from an orientation model with cores and deltas (the master of
// one finger), and impressions of it with rotation, shift, noise and
// pressure changes, as a live scan or as a print on an identity card.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace fcc::synth {

struct Point {
    double x = 0;
    double y = 0;
};

// One finger, at 500 dpi, on a canvas large enough for a card window
// (260 x 294 at 300 dpi is 433 x 490 at 500 dpi).
struct FingerModel {
    uint64_t seed = 0;
    int32_t width = 448;
    int32_t height = 504;
    std::vector<Point> cores;
    std::vector<Point> deltas;
    double period = 8.4;        // ridge period in pixels at 500 dpi
    Point centre;               // centre of the finger's contact area
    double radiusX = 170;       // half axes of the contact area
    double radiusY = 225;
    double warp = 0;            // coordinate warp of the orientation model: amplitude,
    double warpFrequency = 0;   // frequency (radians per pixel) and phase
    double warpPhase = 0;
    double periodFrequency = 0; // the slow variation of the ridge period over the finger
    double periodPhase = 0;
    double tilt = 0;            // added to every ridge orientation, radians
};

FingerModel makeFinger(uint64_t seed);

// The finger's ridge pattern: ridge[i] in [-1, 1], positive on a ridge.
struct Master {
    FingerModel model;
    std::vector<float> ridge;
    float at(double x, double y) const;  // bilinear, 0 outside
};

Master renderMaster(const FingerModel& model);

// How one impression differs from the master.
struct Impression {
    double rotation = 0;   // radians, clockwise on screen
    double shiftX = 0;     // finger centre offset from the image centre, 500 dpi pixels
    double shiftY = 0;
    double pressure = 0;   // > 0 thickens ridges and widens the contact area
    double noise = 6;      // grey noise, standard deviation
    double contrast = 1;   // 1 = full ridge contrast
    uint64_t seed = 0;     // noise seed
    double stretch = 0;    // elastic skin distortion: largest displacement, 500 dpi pixels
};

// Impression k of a finger: k = 0 is a centred, light-handed reference.
Impression impressionOf(const FingerModel& model, int32_t k);

// A grey picture of the impression of width x height pixels at dpi
// (500 for a live scan; 300 for a card print), finger centred.
imageio::GreyImage renderImpression(const Master& master, const Impression& impression, int32_t width,
                                    int32_t height, int32_t dpi = 500);

// Card window origin of layouts 1..4 (column, row) at 300 dpi.
struct CardWindow {
    int32_t column = 0;
    int32_t row = 0;
};
CardWindow cardWindow(int32_t layout);
inline constexpr int32_t kCardWindowWidth = 260;
inline constexpr int32_t kCardWindowHeight = 294;
inline constexpr int32_t kCardWidth = 1012;   // 85.6 mm at 300 dpi, rounded to a 4-byte BMP row
inline constexpr int32_t kCardHeight = 638;   // 54 mm

// A colour scan of an identity card at 300 dpi with the finger printed in
// the window of the layout.
imageio::RgbImage renderCard(const Master& master, const Impression& impression, int32_t layout);

}  // namespace fcc::synth
