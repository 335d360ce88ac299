/*
 * Writes the project's fixed sample images and numbered evaluation sets from synthetic fingers. A
 * finger's master ridge pattern is rendered once from its seed, and each image is then one
 * impression rendered from that master. Images from one seed therefore share ridges but differ in
 * placement and sensor effects. writeSamples uses three fixed seeds, while writeEvaluationSet
 * gives consecutive seeds from firstSeed to fingers numbered from 101.
 */
#include "synth/samples.h"

#include <string>

#include "synth/fingerprint.h"

namespace fs = std::filesystem;

namespace fcc::synth {
namespace {

// The holder at the scanner, as a second impression differs from the card's
// print: turned, off centre so that only part of the card's area is seen,
// pressed harder, the skin stretched, on a noisier sensor.
Impression secondImpression(const FingerModel& model) {
    // Begins with impression 1's parameters. Fields not overridden below keep impressionOf's
    // values.
    Impression imp = impressionOf(model, 1);
    // 8 degrees in radians, about 0.14.
    imp.rotation = 8 * 3.14159265358979323846 / 180;
    imp.shiftX = 25;
    imp.shiftY = -20;
    imp.pressure = 0.25;
    imp.noise = 12;
    imp.contrast = 0.8;
    imp.stretch = 30;
    return imp;
}

}  // namespace

void writeSamples(const fs::path& dir) {
    // Also creates dir itself when it is missing, since create_directories makes every missing
    // parent.
    fs::create_directories(dir / "scanner");
    const Master holder = renderMaster(makeFinger(kHolderFinger));
    const Master other = renderMaster(makeFinger(kOtherFinger));
    const Master third = renderMaster(makeFinger(kThirdFinger));
    // The card uses impression 0, so every live and scanner image of the holder differs in
    // impression from it.
    imageio::writeBmp24(dir / "card-layout3.bmp", renderCard(holder, impressionOf(holder.model, 0), 3));
    imageio::writePgm(dir / "live-holder.pgm", renderImpression(holder, secondImpression(holder.model), 248, 292));
    imageio::writePgm(dir / "live-other.pgm", renderImpression(other, impressionOf(other.model, 1), 248, 292));
    // Scanner files mix fingers: scan-1 is another holder impression, while scan-2 and scan-3 come
    // from the other two seeds.
    imageio::writePgm(dir / "scanner" / "scan-1.pgm", renderImpression(holder, impressionOf(holder.model, 2), 248, 292));
    imageio::writePgm(dir / "scanner" / "scan-2.pgm", renderImpression(other, impressionOf(other.model, 2), 248, 292));
    imageio::writePgm(dir / "scanner" / "scan-3.pgm", renderImpression(third, impressionOf(third.model, 1), 248, 292));
}

void writeEvaluationSet(const fs::path& dir, int32_t fingers, int32_t impressions, imageio::RasterSize size,
                        uint64_t firstSeed) {
    fs::create_directories(dir);
    // Each master is rendered once and shared by all of that finger's impressions.
    for (int32_t f = 0; f < fingers; ++f) {
        const Master master = renderMaster(makeFinger(firstSeed + static_cast<uint64_t>(f)));
        for (int32_t k = 0; k < impressions; ++k) {
            // File numbers start at one while impressionOf keeps zero-based indices: f = 0, k = 0
            // gives "101_1.pgm" from impression 0.
            const std::string name = std::to_string(101 + f) + "_" + std::to_string(k + 1) + ".pgm";
            imageio::writePgm(dir / name, renderImpression(master, impressionOf(master.model, k), size.width, size.height));
        }
    }
}

}  // namespace fcc::synth
