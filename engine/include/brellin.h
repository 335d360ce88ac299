/*
 * Brellin fingerprint engine: the exported comparisons.
 *
 * Images are 8-bit grey rasters, rows top to bottom, no row padding,
 * 0 = black, 255 = white. Results are written through caller-supplied
 * pointers to 32-bit integers; every export first sets its results to 0.
 * The return value is a status: 0 on success, else one of the codes below.
 *
 * Threads: every export may be called from any number of threads at once,
 * with no lock of the caller's. Each calling thread gets an engine of its own
 * on its first call (freed when the thread ends) and a call keeps nothing for
 * the next one but the capacity of its working buffers (about 0.8 MB for a
 * card image), so calls on different threads run in parallel and each
 * returns exactly what the same call made alone returns (status and every
 * result). A call only reads the image buffers, which calls on several
 * threads may share, and writes its result pointers, which must be its own.
 *
 * Resolution. The engine works at 500 dpi and does not scale its inputs:
 *   - live images: 500 dpi, as the scanner delivers them;
 *   - the card images of Compare3FP, Compare3FP2, CompareLiveFPwithIDCardFP
 *     and CompareLiveFPwithIDCardFP2: 500 dpi too. A card image at another
 *     resolution (say a 300 dpi window cut from a card scan) must be scaled
 *     to 500 dpi first: passed as it is, its ridges are too close together
 *     for the engine and the grades no longer tell the holder's finger from
 *     another one;
 *   - the card image of CompareLiveFPwithIDCardFP600: 600 dpi (the export
 *     scales it to 500 dpi itself).
 *
 * Grades (Compare3FP, Compare3FP2, CompareLiveFPwithIDCardFP,
 * CompareLiveFPwithIDCardFP2) are in steps of 10, from the raw matcher score
 * (0..9999, as CompareLiveFPwithIDCardFP600 reports it):
 *     raw score      grade        raw score      grade
 *        .. 872        0          1741 .. 2174     50
 *      873 .. 1073    10          2175 .. 2390     60
 *     1074 .. 1274    20          2391 .. 2634     70
 *     1275 .. 1552    30          2635 .. 3702     80
 *     1553 .. 1740    40          3703 .. 4080     90
 *                                 4081 ..         100
 * The scanner bridge's threshold (a raw score above 1600 is a match) lies
 * inside grade 40.
 *
 * No match. 300 to 303 are not only errors: the comparison fails, and the
 * export returns its code from 300 to 303, also when a template holds too few
 * minutiae or no corresponding minutiae are found. For the comparisons of a
 * live finger with a card, 303 is therefore an ordinary "no match" (as grade
 * or score 0 is), while 200 to 202 mean that an image gave no template.
 *
 * Accepted image sizes. Every image is extracted at a size of 64 to 1000
 * pixels on each side (so that every minutia coordinate, measured from the
 * image centre, fits the template's 9-bit magnitude):
 *   - a live image of the size the export fixes or the caller passes;
 *   - a card image of the plain exports after it is cut to even width and
 *     height (so 64 to 1001 pixels as passed);
 *   - a 600 dpi card image after resampling each side to x 500 / 600
 *     rounded down to even (so 77 to 1202 pixels as passed).
 * The caller's buffers must hold width x height bytes. An image that is
 * null or outside these sizes gets its image's failure code (200 for the
 * card or card 1, 201 for card 2, 202 for the live image), as does one that
 * gives no usable template. A null result pointer fails the call with 200
 * before any image is read; the other results are still set to 0.
 */
#ifndef BRELLIN_H
#define BRELLIN_H

#include <stdint.h>

/* BRELLIN_API marks the exports; BRELLIN_CALL is their calling convention:
 * __stdcall on 32-bit Windows (as Windows SDK DLLs, so that hosts in C#,
 * Visual Basic or Delphi declare them plainly; the DLL exports the plain
 * names), nothing elsewhere. */
#if defined(_WIN32)
#if defined(BRELLIN_BUILDING)
#define BRELLIN_API __declspec(dllexport)
#else
#define BRELLIN_API
#endif
#define BRELLIN_CALL __stdcall
#else
#if defined(BRELLIN_BUILDING)
#define BRELLIN_API __attribute__((visibility("default")))
#else
#define BRELLIN_API
#endif
#define BRELLIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    BRELLIN_OK = 0,
    BRELLIN_CARD_FAILED = 200,        /* card image (card 1) gave no template */
    BRELLIN_CARD2_FAILED = 201,       /* card image 2 gave no template */
    BRELLIN_LIVE_FAILED = 202,        /* live image gave no template */
    BRELLIN_MATCH_CARDS_FAILED = 300, /* card 2 against card 1 */
    BRELLIN_MATCH_CARD1_FAILED = 301, /* card 1 against the live image */
    BRELLIN_MATCH_CARD2_FAILED = 302, /* card 2 against the live image */
    BRELLIN_MATCH_FAILED = 303        /* the card against the live image */
};

/* Live image 248 x 292. grade1: card 2 against card 1; grade2: card 1
 * against live; grade3: card 2 against live. Grades are 0..100. */
BRELLIN_API int32_t BRELLIN_CALL Compare3FP(const uint8_t *live,
                               const uint8_t *card1, int32_t card1Width, int32_t card1Height,
                               const uint8_t *card2, int32_t card2Width, int32_t card2Height,
                               int32_t *grade1, int32_t *grade2, int32_t *grade3);

/* As Compare3FP with a live image of 260 x 300. */
BRELLIN_API int32_t BRELLIN_CALL Compare3FP2(const uint8_t *live,
                                const uint8_t *card1, int32_t card1Width, int32_t card1Height,
                                const uint8_t *card2, int32_t card2Width, int32_t card2Height,
                                int32_t *grade1, int32_t *grade2, int32_t *grade3);

/* Live image 248 x 292; grade of the card against the live image. */
BRELLIN_API int32_t BRELLIN_CALL CompareLiveFPwithIDCardFP(const uint8_t *live,
                                              const uint8_t *card, int32_t cardWidth, int32_t cardHeight,
                                              int32_t *grade);

/* As CompareLiveFPwithIDCardFP with a live image of 260 x 300. */
BRELLIN_API int32_t BRELLIN_CALL CompareLiveFPwithIDCardFP2(const uint8_t *live,
                                               const uint8_t *card, int32_t cardWidth, int32_t cardHeight,
                                               int32_t *grade);

/* Card image scanned at 600 dpi (resampled to 500 dpi inside); live image of
 * the given size at 500 dpi. score receives the raw matcher score 0..9999. */
BRELLIN_API int32_t BRELLIN_CALL CompareLiveFPwithIDCardFP600(const uint8_t *live, const uint8_t *card,
                                                 int32_t liveWidth, int32_t liveHeight,
                                                 int32_t cardWidth, int32_t cardHeight,
                                                 int32_t *score);

#ifdef __cplusplus
}
#endif

#endif /* BRELLIN_H */
