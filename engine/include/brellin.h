/*
 * Brellin fingerprint engine: the exported comparisons.
 *
 * Images are 8-bit grey rasters, rows top to bottom, no row padding,
 * 0 = black, 255 = white. Results are written through caller-supplied
 * pointers to 32-bit integers; every export first sets its results to 0.
 * The return value is a status: 0 on success, else one of the codes below.
 *
 * The exports share one process-wide engine session: call them from one
 * thread at a time.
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

#if defined(BRELLIN_BUILDING)
#define BRELLIN_API __attribute__((visibility("default")))
#else
#define BRELLIN_API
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
BRELLIN_API int32_t Compare3FP(const uint8_t *live,
                               const uint8_t *card1, int32_t card1Width, int32_t card1Height,
                               const uint8_t *card2, int32_t card2Width, int32_t card2Height,
                               int32_t *grade1, int32_t *grade2, int32_t *grade3);

/* As Compare3FP with a live image of 260 x 300. */
BRELLIN_API int32_t Compare3FP2(const uint8_t *live,
                                const uint8_t *card1, int32_t card1Width, int32_t card1Height,
                                const uint8_t *card2, int32_t card2Width, int32_t card2Height,
                                int32_t *grade1, int32_t *grade2, int32_t *grade3);

/* Live image 248 x 292; grade of the card against the live image. */
BRELLIN_API int32_t CompareLiveFPwithIDCardFP(const uint8_t *live,
                                              const uint8_t *card, int32_t cardWidth, int32_t cardHeight,
                                              int32_t *grade);

/* As CompareLiveFPwithIDCardFP with a live image of 260 x 300. */
BRELLIN_API int32_t CompareLiveFPwithIDCardFP2(const uint8_t *live,
                                               const uint8_t *card, int32_t cardWidth, int32_t cardHeight,
                                               int32_t *grade);

/* Card image scanned at 600 dpi (resampled to 500 dpi inside); live image of
 * the given size at 500 dpi. score receives the raw matcher score 0..9999. */
BRELLIN_API int32_t CompareLiveFPwithIDCardFP600(const uint8_t *live, const uint8_t *card,
                                                 int32_t liveWidth, int32_t liveHeight,
                                                 int32_t cardWidth, int32_t cardHeight,
                                                 int32_t *score);

#ifdef __cplusplus
}
#endif

#endif /* BRELLIN_H */
