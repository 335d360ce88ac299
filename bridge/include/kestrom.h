/*
 * Kestrom scanner bridge: scanner session and capture, status texts,
 * card-image helpers and the card match.
 *
 * Every status is a signed 32-bit integer, 0 = success. Statuses of the
 * scanner SDK are passed through unchanged; Finger_Error names them.
 *
 * The library keeps one process-wide scanner session and one shared text for
 * unknown statuses: call it from one thread at a time.
 */
#ifndef KESTROM_H
#define KESTROM_H

#include <stdint.h>

#if defined(KESTROM_BUILDING)
#define KESTROM_API __attribute__((visibility("default")))
#else
#define KESTROM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KESTROM_SUCCESS = 0,
    KESTROM_INVALID_HANDLE = 1,
    KESTROM_FUNCTION_FAIL = 4,           /* also: a scan image of the wrong size */
    KESTROM_IDCARD_FINGER_NOT_FOUND = 11,
    KESTROM_FINGER_DATA_NOT_FOUND = 12,
    KESTROM_FINGER_MATCH_FAIL = 13,
    KESTROM_FINGER_SCAN_FAIL = 14,
    KESTROM_DEVICE_NOT_OPENED = 231,
    KESTROM_DEVICE_OPEN_FAIL = 257,
    KESTROM_INVALID_DEVICE_ID = 258,
    KESTROM_USER_CANCEL = 513,
    KESTROM_CAPTURE_TIMEOUT = 515,
    KESTROM_CAPTURE_TIMEOUT_2 = 516
};

/* Live scan image: 248 x 292 grey pixels, rows top to bottom. */
enum { KESTROM_SCAN_WIDTH = 248, KESTROM_SCAN_HEIGHT = 292, KESTROM_SCAN_BYTES = 72416 };

/* Card window: 260 x 294 grey pixels cut from a 300 dpi card scan. */
enum { KESTROM_CARD_WINDOW_WIDTH = 260, KESTROM_CARD_WINDOW_HEIGHT = 294 };

/* Card types of Finger_Match. */
enum { KESTROM_CARD_WINDOW = 3, KESTROM_CARD_600DPI = 6 };

/* Opens the scanner session: 0, 257 (SDK too old or its version unreadable),
 * or the SDK's status of the device opening. The session exists afterwards
 * even when the device could not be opened. A session still open is closed
 * first. */
KESTROM_API int32_t Finger_OpenDevice(void);

/* Closes the session: 0, or 4 when none is open. */
KESTROM_API int32_t Finger_CloseDevice(void);

/* Captures a finger into image (at least 72416 bytes); timeout in
 * milliseconds, passed to the SDK (0 or below: no limit). 0, 231 without a
 * session, 4 when image is null or the SDK's image is not 248 x 292, or the
 * SDK's capture/export status (513 cancelled, 515 timed out). The buffer is
 * written only on success. Blocks until the capture ends; with a real reader
 * the calling thread's GLib main context is iterated meanwhile, so a GTK
 * program's other events are dispatched during the scan. */
KESTROM_API int32_t Finger_Scan(uint8_t *image, int32_t timeout);

/* The text of a status. Known statuses give constant texts; any other gives
 * "UNKNOWN_ERROR [n]" in one shared buffer that the next unknown status
 * overwrites. Never null; the caller must not free or change it. */
KESTROM_API const char *Finger_Error(int32_t status);

/* Compares a live image (248 x 292) with a card image: type 3 = a 260 x 294
 * card window, type 6 = a 520 x 588 card image. 0 = match (raw score above
 * 1600), 11 = no card image, 12 = no live image, 13 = no match, 14 = a
 * template could not be made. score (may be null) receives the raw score. */
KESTROM_API int32_t Finger_Match(const uint8_t *live, const uint8_t *card, int32_t cardType,
                                 int32_t *score);

/* Cuts the 260 x 294 grey card window of a layout (1 to 4) out of a raw
 * colour raster (3 bytes per pixel, rows top to bottom, no padding) of width x
 * height pixels. With a layout other than 1 to 4, or a raster too small for
 * the layout's window, the target is filled with white (255); with a null
 * raster or target nothing is read or written. */
KESTROM_API void GetFinger8BitFromID24Bit300Dpi(const uint8_t *raster, uint8_t *target,
                                                int32_t width, int32_t height, int32_t layout);

/* Reads an uncompressed 24-bit BMP into a raw colour raster (red, green, blue
 * per pixel, rows top to bottom, no padding); target must hold 3 x width x
 * height bytes of the file's image. A file that cannot be read completely or
 * is not an uncompressed 24-bit BMP leaves the target unchanged. */
KESTROM_API void Convert24BmpToRaw(const char *fileName, uint8_t *target);

#ifdef __cplusplus
}
#endif

#endif /* KESTROM_H */
