// The FVC protocol on a folder of FINGER_IMPRESSION images, run over every
// core through the engine's internal API.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fcc::eval {

struct SetImage {
    int32_t finger = 0;
    int32_t impression = 0;
    std::filesystem::path path;
};

// Files named FINGER_IMPRESSION.EXT (EXT: tif, tiff, pgm, png, bmp, jpg or jpeg),
// ordered by finger and impression. Throws imageio::ImageError when the
// folder cannot be read or holds no such file.
std::vector<SetImage> listEvaluationSet(const std::filesystem::path& dir);

enum class Scenario {
    Live,  // both images through the live path at their native size
    Card,  // gallery printed on a card and compared as the card check does
};

// The card window a 500 dpi gallery image would give printed on a card:
// resampled to 300 dpi, the centred 260 x 294 window cut out (white where
// the image ends).
std::vector<uint8_t> printOnCard(const imageio::GreyImage& image);
// The card window enlarged to 520 x 588 by pixel doubling, as the bridge
// hands a card window of type 3 to the engine.
std::vector<uint8_t> enlargeCardWindow(std::span<const uint8_t> window);
// The probe of the card scenario: centred, cropped or padded with white to 248 x 292.
imageio::GreyImage fitToLiveSize(const imageio::GreyImage& image);

struct Comparison {
    bool genuine = false;
    std::size_t gallery = 0;  // indices into the image list
    std::size_t probe = 0;
    int32_t status = 0;       // matcher status, or the failed extraction's status
    int32_t score = 0;        // raw score; 0 when status is not 0
};

struct EvaluationOptions {
    Scenario scenario = Scenario::Live;
    bool allImpostors = false;
    int32_t threads = 0;  // 0 = every core
    // Called from the calling thread now and then: work done, work total, phase name.
    std::function<void(std::size_t, std::size_t, const char*)> progress;
};

// The status of an image that could not be read: it counts as a failure to
// enrol, like an image that gives no template.
inline constexpr int32_t kUnreadableImage = -1;

struct EvaluationResult {
    std::vector<SetImage> images;
    std::vector<int32_t> galleryStatus;  // extraction status per image as gallery
    std::vector<int32_t> probeStatus;    // and as probe (the same in the live scenario)
    std::vector<std::string> readErrors; // per image: why it could not be read, empty when it was
    std::vector<Comparison> comparisons;

    std::vector<int32_t> scores(bool genuine) const;
};

// An image that cannot be read does not stop the run: its statuses are
// kUnreadableImage and readErrors holds the reason.
EvaluationResult runEvaluation(std::vector<SetImage> images, const EvaluationOptions& options);

// kind,gallery,probe,status,score; one line per comparison.
void writeScoresCsv(const std::filesystem::path& path, const EvaluationResult& result);

}  // namespace fcc::eval
