// Finger_Match with every card type and arbitrary pixels. The card buffer is
// exactly as large as its type says (a 260 x 294 window for type 3, a
// 520 x 588 image for type 6, one byte for any other type, which the bridge
// must not read).
#include <vector>

#include "harness.h"
#include "kestrom.h"

namespace fcc::fuzz {

namespace {

constexpr std::string_view kTarget = "Finger_Match";

// Each set bit replaces that argument of Finger_Match with a null pointer.
enum Flags : uint8_t {
    kNullLive = 1,
    kNullCard = 2,
    kNullScore = 4,
};

// For types 3 and 6 this gives 260 x 294 = 76,440 bytes and 520 x 588 = 305,760 bytes.
std::size_t cardBytes(int32_t cardType) {
    switch (cardType) {
    case KESTROM_CARD_WINDOW:
        return std::size_t{KESTROM_CARD_WINDOW_WIDTH} * KESTROM_CARD_WINDOW_HEIGHT;
    case KESTROM_CARD_600DPI:
        return std::size_t{2 * KESTROM_CARD_WINDOW_WIDTH} * (2 * KESTROM_CARD_WINDOW_HEIGHT);
    default:
        return 1;
    }
}

}  // namespace

// The input is laid out as a four-byte card type, then one flags byte, then pixels.
void fuzzFingerMatch(Input input) {
    InputReader reader(input);
    const int32_t cardType = reader.i32();
    const uint8_t flags = reader.u8();
    const Input pixels = reader.rest();

    std::vector<uint8_t> live(KESTROM_SCAN_BYTES);
    fillRepeating(live, pixels);
    std::vector<uint8_t> card(cardBytes(cardType));
    // When there is enough input, the card is filled from the bytes after those used for the live
    // image, so the two images differ.
    fillRepeating(card, pixels.size() > live.size() ? pixels.subspan(live.size()) : pixels);

    // Starting at -1 makes a score the call never wrote fail the range check.
    int32_t score = -1;
    const int32_t status = Finger_Match((flags & kNullLive) ? nullptr : live.data(),
                                        (flags & kNullCard) ? nullptr : card.data(), cardType,
                                        (flags & kNullScore) ? nullptr : &score);
    // A null card wins over a null live image, so the live check below runs only for a non-null
    // card.
    if ((flags & kNullCard) && status != KESTROM_IDCARD_FINGER_NOT_FOUND) {
        contractBroken(kTarget, "a null card was not refused with 11");
    }
    if ((flags & kNullCard) == 0 && (flags & kNullLive) &&
        status != KESTROM_FINGER_DATA_NOT_FOUND) {
        contractBroken(kTarget, "a null live image was not refused with 12");
    }
    if (status != KESTROM_SUCCESS && status != KESTROM_IDCARD_FINGER_NOT_FOUND &&
        status != KESTROM_FINGER_DATA_NOT_FOUND && status != KESTROM_FINGER_MATCH_FAIL &&
        status != KESTROM_FINGER_SCAN_FAIL) {
        contractBroken(kTarget, "unknown status");
    }
    // The score is judged only when all three pointers were passed.
    if ((flags & kNullScore) == 0 && (flags & (kNullLive | kNullCard)) == 0) {
        if (score < 0 || score > 9999) {
            contractBroken(kTarget, "raw score out of range");
        }
        // Success must match a score above 1600 exactly: 1600 must fail and 1601 must succeed.
        if ((status == KESTROM_SUCCESS) != (score > 1600)) {
            contractBroken(kTarget, "status and raw score disagree");
        }
    }
}

}  // namespace fcc::fuzz
