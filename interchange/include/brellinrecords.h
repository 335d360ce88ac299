/*
 * Brellin records: engine templates to and from the standard finger minutiae
 * records, ISO/IEC 19794-2:2005 and ANSI INCITS 378-2004.
 *
 * An engine template is the 400- or 600-byte record that the Brellin engine
 * makes from an image and that its matcher compares. BrellinRecord_Encode
 * writes one into a standard record; BrellinRecord_Decode turns a standard
 * record, from any conforming extractor, into an engine template.
 *
 * Every function returns a status (BRELLINREC_OK = 0 on success) and writes
 * its results through the caller's pointers; BrellinRecord_StatusText names
 * a status. Inputs are read only within the lengths passed; a bad record
 * gets a status, never a read outside it. The functions keep no state and
 * may run on several threads at once.
 *
 * Mapping between the engine template and the records
 * ----------------------------------------------------
 * Coordinates.
 *   Records: whole pixels from the top left corner of the image, x to the
 *   right, y downwards (14 bits each), with the image size and the
 *   resolution (pixels per centimetre, x and y) in the record header.
 *   Engine: whole pixels at 500 dpi from the image centre (W/2, H/2 rounded
 *   down, kept in the template header), x to the right, y downwards:
 *   x = column - W/2, y = row - H/2.
 *   Encoding writes column = x + W/2, row = y + H/2 unchanged (the engine's
 *   pixels are the image's pixels) and the resolution as pixels per
 *   centimetre, dpi / 2.54 rounded to nearest (500 dpi -> 197).
 *   Decoding reads the resolution of each axis as whole dpi, pixels per
 *   centimetre x 2.54 rounded to nearest (197 -> 500), and when that is not
 *   500 scales the image size and every coordinate of that axis by
 *   500 / dpi, rounded to nearest (halves up); a coordinate that rounds onto
 *   the scaled size is moved onto the last pixel. The template's centre is
 *   then half the scaled size, rounded down. Scaled sizes above 1023 pixels
 *   do not fit the template's 9-bit magnitudes and are refused.
 *
 * Directions.
 *   Engine: 128 units per turn (2.8125 degrees); 0 along +x, growing towards
 *   +y, i.e. clockwise on the screen (32 points down, 96 up).
 *   ISO 19794-2:2005: 256 units per turn (1.40625 degrees), 0 along +x,
 *   growing counter-clockwise on the screen (64 points up).
 *   ANSI 378-2004: 2-degree units 0..179, 0 along +x, growing
 *   counter-clockwise on the screen (45 points up).
 *   Encoding: ISO = (256 - 2 d) mod 256, exact. ANSI = (128 - d) x 45 / 32
 *   rounded to nearest (halves up) mod 180; the direction moves by at most
 *   one degree.
 *   Decoding: d = (256 - ISO) / 2 mod 128, an odd ISO angle (half a unit of
 *   ours) rounded up; d = 128 - ANSI x 32 / 45 rounded to nearest, mod 128.
 *   Both round trips give back the engine's direction exactly: the ISO unit
 *   is half of ours, and the 2-degree unit rounds by at most 0.36 of ours.
 *
 * What a direction points at. In the engine and in both records a ridge
 * ending's direction points from the ending along its own ridge (into the
 * ridge), and a bifurcation's direction points away from the fork, along the
 * valley between its two branches. Directions are therefore converted, never
 * turned by half a turn. ANSI 378 places a ridge ending where the valleys in
 * front of it meet, a few pixels ahead of the end of the ridge that the
 * engine marks; positions are taken as they are.
 *
 * Types. Record type 01 (ridge ending) and 00 (other) become ridge endings,
 * 10 (bifurcation) bifurcations; the reserved type 11 is refused. Encoding
 * writes 01 and 10.
 *
 * Quality. The template's image quality figure (0..255) becomes the finger
 * quality 0..100 (x 100 / 255 rounded) and back (x 255 / 100 rounded). The
 * engine has no minutia quality: encoding writes 0.
 *
 * Records written: format identifier "FMR", version " 20", one finger view
 * (view 0, impression type 0, the finger position given, 0 = unknown), no
 * extended data; ANSI records carry CBEFF product identifier 0 and the
 * 2-byte length.
 *
 * Records read: either standard, any number of finger views (one is chosen
 * by index, 0 = the first), extended data skipped. The engine template is
 * the 400-byte form, or the 600-byte form when the view has more than 80
 * minutiae (or when asked for). More than the form holds (80 or 140): the
 * standard's removal rule, applied before ordering: lowest minutia quality
 * first; equal quality, farthest from the centre of mass of all the view's
 * minutiae first; equal distance, ridge endings first; then the largest
 * record angle first. The kept minutiae are ordered by x, largest first, as
 * the matcher requires; equal x keeps the record's order.
 */
#ifndef BRELLINRECORDS_H
#define BRELLINRECORDS_H

#include <stdint.h>

/* BRELLINREC_API marks the exports; BRELLINREC_CALL is their calling
 * convention: __stdcall on 32-bit Windows (the DLL exports the plain names),
 * nothing elsewhere. */
#if defined(_WIN32)
#if defined(BRELLINRECORDS_BUILDING)
#define BRELLINREC_API __declspec(dllexport)
#else
#define BRELLINREC_API
#endif
#define BRELLINREC_CALL __stdcall
#else
#if defined(BRELLINRECORDS_BUILDING)
#define BRELLINREC_API __attribute__((visibility("default")))
#else
#define BRELLINREC_API
#endif
#define BRELLINREC_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Formats. */
enum {
    BRELLINREC_FORMAT_AUTO = 0,   /* decoding: tell by the bytes */
    BRELLINREC_FORMAT_NATIVE = 1, /* engine template, 400 or 600 bytes */
    BRELLINREC_FORMAT_ISO = 2,    /* ISO/IEC 19794-2:2005 */
    BRELLINREC_FORMAT_ANSI = 3    /* ANSI INCITS 378-2004 */
};

/* Statuses. */
enum {
    BRELLINREC_OK = 0,
    BRELLINREC_NULL_ARGUMENT = 1,        /* a pointer that must not be null is */
    BRELLINREC_BAD_ARGUMENT = 2,         /* format, size, resolution, finger position or view out of range */
    BRELLINREC_BUFFER_TOO_SMALL = 3,     /* the output buffer cannot hold the result */
    BRELLINREC_NOT_A_RECORD = 4,         /* neither an engine template nor a finger minutiae record */
    BRELLINREC_UNKNOWN_VERSION = 5,      /* "FMR" record of a version other than " 20" */
    BRELLINREC_TRUNCATED = 6,            /* shorter than its header or its declared length */
    BRELLINREC_LENGTH_MISMATCH = 7,      /* declared length differs from the bytes given */
    BRELLINREC_NO_FINGER_VIEW = 8,       /* the record holds no finger view */
    BRELLINREC_NO_SUCH_VIEW = 9,         /* the view index is beyond the record's views */
    BRELLINREC_ZERO_IMAGE_SIZE = 10,     /* image width or height 0 */
    BRELLINREC_ZERO_RESOLUTION = 11,     /* resolution 0 */
    BRELLINREC_IMAGE_TOO_LARGE = 12,     /* above 1023 pixels a side at 500 dpi */
    BRELLINREC_COUNT_BEYOND_BYTES = 13,  /* minutiae or extended data run past the record */
    BRELLINREC_MINUTIA_OUTSIDE = 14,     /* a minutia lies outside the image */
    BRELLINREC_BAD_MINUTIA = 15,         /* reserved minutia type, or an ANSI angle above 179 */
    BRELLINREC_TRAILING_BYTES = 16,      /* bytes after the last finger view */
    BRELLINREC_BAD_TEMPLATE = 17         /* the engine template is malformed or does not fit the image */
};

/* Largest record BrellinRecord_Encode writes (140 minutiae). */
#define BRELLINREC_MAX_RECORD_SIZE 872
/* Largest engine template BrellinRecord_Decode writes. */
#define BRELLINREC_MAX_TEMPLATE_SIZE 600

/*
 * Writes an engine template (templateLength bytes: at least its header and
 * entries, usually the whole 400 or 600) as a record of the given format
 * (ISO or ANSI) for an image of width x height pixels at resolutionDpi
 * (0 = 500) and the finger position (0..10, 0 = unknown). The template's
 * centre must be width / 2, height / 2. record receives recordLength bytes;
 * capacity is its size (BRELLINREC_MAX_RECORD_SIZE always suffices).
 */
BRELLINREC_API int32_t BRELLINREC_CALL BrellinRecord_Encode(const uint8_t *engineTemplate, int32_t templateLength,
                                            int32_t format, int32_t width, int32_t height,
                                            int32_t resolutionDpi, int32_t fingerPosition,
                                            uint8_t *record, int32_t capacity, int32_t *recordLength);

/*
 * Makes an engine template from finger view viewIndex (0 = the first) of a
 * record of the given format (BRELLINREC_FORMAT_AUTO: told by its bytes).
 * templateSize: 0 = the smallest form that holds the view, or 400 or 600.
 * engineTemplate receives templateLength (400 or 600) bytes; capacity is its
 * size. A native template (BRELLINREC_FORMAT_NATIVE, or told by its bytes)
 * is checked and copied unchanged.
 */
BRELLINREC_API int32_t BRELLINREC_CALL BrellinRecord_Decode(const uint8_t *record, int32_t recordLength, int32_t format,
                                            int32_t viewIndex, int32_t templateSize,
                                            uint8_t *engineTemplate, int32_t capacity,
                                            int32_t *templateLength);

/* The format of the given bytes, told by their content (BRELLINREC_FORMAT_AUTO when none fits). */
BRELLINREC_API int32_t BRELLINREC_CALL BrellinRecord_Detect(const uint8_t *bytes, int32_t length, int32_t *format);

/* A fixed English text for a status; never null. */
BRELLINREC_API const char *BRELLINREC_CALL BrellinRecord_StatusText(int32_t status);

#ifdef __cplusplus
}
#endif

#endif /* BRELLINRECORDS_H */
