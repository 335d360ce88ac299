// Icon 128: the application icon, a fingerprint on a rounded tile.
#include "quillon_resources.h"

namespace {

// Maps each cell character of the rows below to a colour; '.' has no entry here.
constexpr IconPaletteEntry kPalette[] = {
    {'o', 0xFF5A7A99u},  // tile outline
    {'b', 0xFFE8F0F8u},  // tile
    {'r', 0xFF1F4E79u},  // ridges
};

// Thirty-two rows, top to bottom, one character per pixel, matching the 32 by 32 size declared in
// kQuillonIcon.
constexpr std::string_view kRows[] = {
    ".....oooooooooooooooooooooo.....",
    "..ooobbbbbbbbbbbbbbbbbbbbbbooo..",
    ".oobbbbbbbbbbbbbbbbbbbbbbbbbboo.",
    ".obbbbbbbbbbrrrrrrrrbbbbbbbbbbo.",
    ".obbbbbbbbbrrbbbbbbrrbbbbbbbbbo.",
    "obbbbbbbbrrbbbbbbbbbbrrbbbbbbbbo",
    "obbbbbbbrrbbbrrrrrrbbbrrbbbbbbbo",
    "obbbbbbbrbbbrrbbbbrrbbbrbbbbbbbo",
    "obbbbbbrbbrrbbbbbbbbrrbbrbbbbbbo",
    "obbbbbrrbbrbbbrrrrbbbrbbrrbbbbbo",
    "obbbbbrbbrbbbrrrrrrbbbrbbrbbbbbo",
    "obbbbrrbrrbbrbbbbbbrbbrrbrrbbbbo",
    "obbbbrbbrbbrbbbbbbbbrbbrbbrbbbbo",
    "obbbbrbbrbrrbbrrrrbbrrbrbbrbbbbo",
    "obbbbrbrbbrbbrbbbbrbbrbbrbrbbbbo",
    "obbbbrbrbbrbbrbbbbrbbrbbrbrbbbbo",
    "obbbbrbrbbrbrbbrrbbrbrbbrbrbbbbo",
    "obbbbrbrbbrbrbbrrbbrbrbbrbrbbbbo",
    "obbbbrbrbbrbbrbbbbrbbrbbrbrbbbbo",
    "obbbbrbrbbrbbrbbbbrbbrbbrbrbbbbo",
    "obbbbrbbrbrrbbrrrrbbrrbrbbrbbbbo",
    "obbbbrbbrbbrbbbbbbbbrbbrbbrbbbbo",
    "obbbbrrbrrbbrbbbbbbrbbrrbrrbbbbo",
    "obbbbbrbbrbbbbbbbbbbbbrbbrbbbbbo",
    "obbbbbrrbbrbbbbbbbbbbrbbrrbbbbbo",
    "obbbbbbrbbrbbbbbbbbbbrbbrbbbbbbo",
    "obbbbbbbrbbbbbbbbbbbbbbrbbbbbbbo",
    ".obbbbbbrrbbbbbbbbbbbbbrbbbbbbo.",
    ".obbbbbbbbbbbbbbbbbbbbbbbbbbbbo.",
    ".oobbbbbbbbbbbbbbbbbbbbbbbbbboo.",
    "..ooobbbbbbbbbbbbbbbbbbbbbbooo..",
    ".....oooooooooooooooooooooo.....",
};

}  // namespace

// The icon is registered under IDR_MAINFRAME, the same id the about box's icon control and the
// main dialog's LoadIcon use.
const IconResource kQuillonIcon{IDR_MAINFRAME, 32, 32, kPalette, kRows};
