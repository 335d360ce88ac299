// The five engine exports with arbitrary image sizes and pixels. An image
// gets a buffer of exactly width x height bytes whenever the export could
// accept its size; any other size (zero, negative, too large on either side)
// gets a one-byte buffer that the export must not read. Results must be
// zeroed on failure and lie in their ranges on success.
#include <vector>

#include "brellin.h"
#include "harness.h"

namespace fcc::fuzz {

namespace {

constexpr std::string_view kTarget = "engine exports";
// Largest side any export accepts as passed (a 600 dpi card image).
constexpr int32_t kLargestAcceptedSide = 1202;

enum Flags : uint8_t {
    kNullLive = 1,
    kNullCard = 2,
    kNullCard2 = 4,
    kNullResult = 8,
};

// A caller's image: the bytes exist only where the size could be accepted.
struct Image {
    std::vector<uint8_t> pixels;
    const uint8_t* data(bool null) const { return null ? nullptr : pixels.data(); }
};

Image makeImage(int32_t width, int32_t height, Input source) {
    const bool mayBeRead = width > 0 && height > 0 && width <= kLargestAcceptedSide &&
                           height <= kLargestAcceptedSide;
    Image image;
    image.pixels.resize(mayBeRead ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                  : 1);
    fillRepeating(image.pixels, source);
    return image;
}

bool knownStatus(int32_t status) {
    return status == 0 || (status >= 200 && status <= 202) || (status >= 300 && status <= 303);
}

void checkGrades(int32_t status, std::initializer_list<int32_t> grades) {
    if (!knownStatus(status)) {
        contractBroken(kTarget, "unknown status");
    }
    for (const int32_t grade : grades) {
        if (grade < 0 || grade > 100) {
            contractBroken(kTarget, "grade out of range");
        }
    }
}

}  // namespace

void fuzzEngineExports(Input input) {
    InputReader reader(input);
    const uint8_t selector = reader.u8();
    const uint8_t flags = reader.u8();
    const int32_t liveWidth = reader.i32();
    const int32_t liveHeight = reader.i32();
    const int32_t cardWidth = reader.i32();
    const int32_t cardHeight = reader.i32();
    const int32_t card2Width = reader.i32();
    const int32_t card2Height = reader.i32();
    const Input pixels = reader.rest();

    const bool nullResult = (flags & kNullResult) != 0;
    const Image card = makeImage(cardWidth, cardHeight, pixels);
    int32_t g1 = -1;
    int32_t g2 = -1;
    int32_t g3 = -1;
    int32_t status = 0;
    switch (selector % 5) {
    case 0:
    case 1: {
        const bool wide = selector % 5 == 1;
        const Image live = wide ? makeImage(260, 300, pixels) : makeImage(248, 292, pixels);
        const Image card2 = makeImage(card2Width, card2Height, pixels);
        const auto compare = wide ? &Compare3FP2 : &Compare3FP;
        status = compare(live.data(flags & kNullLive), card.data(flags & kNullCard), cardWidth,
                         cardHeight, card2.data(flags & kNullCard2), card2Width, card2Height,
                         &g1, nullResult ? nullptr : &g2, &g3);
        if (nullResult && (status != 200 || g1 != 0 || g3 != 0)) {
            contractBroken(kTarget, "a null grade pointer was not refused with 200");
        }
        checkGrades(status, {g1, nullResult ? 0 : g2, g3});
        break;
    }
    case 2:
    case 3: {
        const bool wide = selector % 5 == 3;
        const Image live = wide ? makeImage(260, 300, pixels) : makeImage(248, 292, pixels);
        const auto compare = wide ? &CompareLiveFPwithIDCardFP2 : &CompareLiveFPwithIDCardFP;
        status = compare(live.data(flags & kNullLive), card.data(flags & kNullCard), cardWidth,
                         cardHeight, nullResult ? nullptr : &g1);
        if (nullResult && status != 200) {
            contractBroken(kTarget, "a null grade pointer was not refused with 200");
        }
        checkGrades(status, {nullResult ? 0 : g1});
        break;
    }
    default: {
        const Image live = makeImage(liveWidth, liveHeight, pixels);
        status = CompareLiveFPwithIDCardFP600(live.data(flags & kNullLive),
                                              card.data(flags & kNullCard), liveWidth,
                                              liveHeight, cardWidth, cardHeight,
                                              nullResult ? nullptr : &g1);
        if (nullResult && status != 200) {
            contractBroken(kTarget, "a null score pointer was not refused with 200");
        }
        if (!knownStatus(status)) {
            contractBroken(kTarget, "unknown status");
        }
        if (!nullResult && (g1 < 0 || g1 > 9999)) {
            contractBroken(kTarget, "raw score out of range");
        }
        break;
    }
    }
    if (status != 0 && !nullResult && g1 != 0 && selector % 5 >= 2) {
        contractBroken(kTarget, "a failed comparison left a result set");
    }
}

}  // namespace fcc::fuzz
