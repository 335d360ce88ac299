// kestrom check: cuts the card window out of a card scan (BMP, PNG, TIFF or
// JPEG) and matches it with a live image, as a host program of the bridge does.
#include <kestrom.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "cardcheck/card_check.h"
#include "imaging/card_scan.h"
#include "imaging/image.h"

namespace fcc::kestromtool {

using cli::kExitError;
using cli::kExitOk;
using cli::kExitRefused;

int runCheck(const cli::Arguments& args) {
    if (!args.positional().empty()) throw cli::UsageError("unexpected argument " + args.positional()[0]);
    const std::string cardPath = args.required("--card");
    const std::string livePath = args.required("--live");
    const auto layout = static_cast<int32_t>(args.number("--layout", 0, 1, 4));
    if (!args.has("--layout")) throw cli::UsageError("option --layout is required");

    // The live image first: one of any size but 248 x 292 is refused from its header.
    const imageio::GreyImage live = cardcheck::readLiveImageFile(livePath, args.value("--live-size"));
    const imageio::ColourImage card = imageio::readCardScanFile(cardPath);

    cardcheck::CardCheckResult result{};
    try {
        result = cardcheck::runCardCheck(card, layout, live);
    } catch (const imageio::ImageError& e) {
        throw imageio::ImageError(cardPath + ": " + e.what());
    }
    const int32_t status = result.status;
    const int32_t score = result.score;
    std::printf("%s score=%d\n", Finger_Error(status), score);
    if (status == KESTROM_SUCCESS) return kExitOk;
    if (status == KESTROM_FINGER_MATCH_FAIL) return kExitRefused;
    std::fprintf(stderr, "kestrom check: the card check failed with status %d (%s)\n", status, Finger_Error(status));
    return kExitError;
}

}  // namespace fcc::kestromtool
