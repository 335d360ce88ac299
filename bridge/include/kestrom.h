/*
 * Kestrom scanner bridge: scanner session and capture, status texts,
 * card-image helpers and the card match.
 *
 * Every status is a signed 32-bit integer, 0 = success. Statuses of the
 * scanner SDK are passed through unchanged; Finger_Error names them.
 *
 * Threads: Finger_Match, GetFinger8BitFromID24Bit300Dpi, Convert24BmpToRaw
 * and Finger_Error may be called from any number of threads at once, also
 * while another thread is in a device function or in the engine's exports
 * (the engine gives each calling thread its own state). Each such call reads
 * only its arguments and writes only its own target and score, and returns
 * what the same call made alone returns.
 * The device functions (Finger_OpenDevice, Finger_Scan, Finger_CloseDevice)
 * act on the one process-wide scanner session and may also be called from any
 * thread: a device call made while another one runs returns 16 (DEVICE_BUSY)
 * at once and changes nothing (see "The scanner" below).
 */
#ifndef KESTROM_H
#define KESTROM_H

#include <stdint.h>
#include <stdio.h>

/* KESTROM_API marks the exports; KESTROM_CALL is their calling convention:
 * __stdcall on 32-bit Windows (as Windows SDK DLLs, so that hosts in C#,
 * Visual Basic or Delphi declare them plainly; the DLL exports the plain
 * names), nothing elsewhere. */
#if defined(_WIN32)
#if defined(KESTROM_BUILDING)
#define KESTROM_API __declspec(dllexport)
#else
#define KESTROM_API
#endif
#define KESTROM_CALL __stdcall
#else
#if defined(KESTROM_BUILDING)
#define KESTROM_API __attribute__((visibility("default")))
#else
#define KESTROM_API
#endif
#define KESTROM_CALL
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
    KESTROM_DEVICE_BUSY = 16,            /* the scanner session is in use by another call */
    KESTROM_DEVICE_NOT_OPENED = 231,
    KESTROM_DEVICE_OPEN_FAIL = 257,
    KESTROM_INVALID_DEVICE_ID = 258,
    KESTROM_USER_CANCEL = 513,
    KESTROM_CAPTURE_TIMEOUT = 515,
    KESTROM_CAPTURE_TIMEOUT_2 = 516
};

/* Live scan image: 248 x 292 grey pixels, rows top to bottom. */
enum { KESTROM_SCAN_WIDTH = 248, KESTROM_SCAN_HEIGHT = 292, KESTROM_SCAN_BYTES = 72416 };

/* Card window: 260 x 294 grey pixels cut from a 300 dpi card scan; a target
 * of GetFinger8BitFromID24Bit300Dpi must hold KESTROM_CARD_WINDOW_BYTES
 * (more than KESTROM_SCAN_BYTES: a buffer sized like a scan is too small). */
enum {
    KESTROM_CARD_WINDOW_WIDTH = 260,
    KESTROM_CARD_WINDOW_HEIGHT = 294,
    KESTROM_CARD_WINDOW_BYTES = 76440
};

/* Card types of Finger_Match. */
enum { KESTROM_CARD_WINDOW = 3, KESTROM_CARD_600DPI = 6 };

/* The scanner: Finger_OpenDevice, Finger_Scan and Finger_CloseDevice act on
 * one scanner session per process. Each call holds the session while it runs;
 * a device call made meanwhile (from another thread, or from the same thread
 * out of an event dispatched while a scan waits, see Finger_Scan) does not
 * wait: it returns 16 (DEVICE_BUSY) at once and changes nothing, so a session
 * is never left half open or half closed. They may be called from any
 * thread. With a real reader, opening and closing also iterate the calling
 * thread's GLib main context for a moment (about 0.1 s), as Finger_Scan does
 * for the whole scan.
 *
 * Which device is opened: environment variable KESTROM_SCANNER, read by each
 * Finger_OpenDevice:
 *   auto (default, also unset or empty)  a real reader that delivers images;
 *             the simulated scanner only when no reader of any kind is
 *             attached. A reader that is attached but cannot deliver images
 *             (one that compares fingers on the device only, as in many
 *             laptops) or cannot be opened fails the opening (257): it is
 *             never replaced by the simulated scanner's sample images.
 *   reader    a real reader only.
 *   simulated the simulated scanner only: images from the folder in
 *             KESTROM_SCANNER_IMAGES (8-bit PGM or BMP files, served in name
 *             order), else the shipped samples; KESTROM_SCANNER_DELAY_MS
 *             (default 0) holds each scan that long, as a finger being placed.
 * Any other value fails the opening with 258 (INVALID_DEVICE_ID).
 *
 * Which device was opened, why an opening failed and what the reader asks of
 * the user during a scan ("place the finger again: too short") are not told
 * by these functions; the scanner SDK library they run on reports them to a
 * callback of the host program, which may also cancel a running scan from any
 * thread: see NBioAPI_SetEventCallback and NBioAPI_CancelCapture in
 * scanner_sdk.h (libfccscannersdk). */

/* Opens the scanner session: 0, 257 (SDK too old or its version unreadable,
 * no usable device; see above), 258 (KESTROM_SCANNER not understood), 16
 * while another device call runs, or the SDK's status of the device opening.
 * The session exists afterwards even when the device could not be opened. A
 * session still open is closed first. */
KESTROM_API int32_t KESTROM_CALL Finger_OpenDevice(void);

/* Closes the session: 0, 4 when none is open, 16 while another device call
 * runs (the session stays open). */
KESTROM_API int32_t KESTROM_CALL Finger_CloseDevice(void);

/* Captures a finger into image (at least 72416 bytes). timeout in
 * milliseconds: from 1 to 170000 (a reader stops a capture that runs longer:
 * libfprint guards readers against overheating after about three minutes);
 * 0, below 0 or above 170000 mean 170000. Statuses: 0; 231 without a session;
 * 4 when image is null, the SDK's image is not 248 x 292 or the reader failed;
 * 513 (USER_CANCEL) when the scan was cancelled; 515 (CAPTURE_TIMEOUT) when no
 * finger came within the time-out; 16 while another device call runs; or
 * another status of the SDK's capture or export. A reader's request to place
 * the finger again does not end the scan: it goes on within the same
 * time-out. The buffer is written only on success. Blocks until the capture
 * ends; the calling thread's GLib main context is iterated meanwhile (with a
 * real reader, and with the simulated scanner's delay), so a GTK program's
 * other events are dispatched during the scan; a device call made from one of
 * them gets 16. */
KESTROM_API int32_t KESTROM_CALL Finger_Scan(uint8_t *image, int32_t timeout);

/* The text of a status. Known statuses give constant texts; any other gives
 * "UNKNOWN_ERROR [n]" in a buffer of the calling thread, valid on that thread
 * until its next call with an unknown status (calls on other threads never
 * change it) and until the thread ends. Never null; the caller must not free
 * or change it. */
KESTROM_API const char *KESTROM_CALL Finger_Error(int32_t status);

/* Compares a live image (248 x 292, 500 dpi, as Finger_Scan delivers it)
 * with a card image of one of these types:
 *   3 (KESTROM_CARD_WINDOW): the 260 x 294 window of a 300 dpi card scan, as
 *     GetFinger8BitFromID24Bit300Dpi cuts it (each pixel is doubled into a
 *     520 x 588 image, read as 600 dpi);
 *   6 (KESTROM_CARD_600DPI): a 520 x 588 card image at 600 dpi (305,760
 *     bytes), compared as it is;
 *   any other type: read as an all-black card, from which no template can be
 *     made, so the call ends with 14.
 * Statuses: 0 = match (raw score above 1600), 11 = no card image (null), 12
 * = no live image (null), 13 = no match, 14 = a template could not be made
 * from the card or the live image.
 * score (may be null) is written on every return: the raw score 0..9999 for
 * 0 (above 1600) and for 13 (1600 or below, or 0 when the engine found no
 * correspondence at all and returned 303), and 0 for 11, 12 and 14. */
KESTROM_API int32_t KESTROM_CALL Finger_Match(const uint8_t *live, const uint8_t *card, int32_t cardType,
                                 int32_t *score);

/* Cuts the 260 x 294 grey card window of a layout (1 to 4) out of a raw
 * colour raster (3 bytes per pixel, rows top to bottom, no padding) of width x
 * height pixels, as Convert24BmpToRaw writes it, into target
 * (KESTROM_CARD_WINDOW_BYTES). A grey pixel is the mean of the three bytes,
 * rounded down. The layouts place the window's top-left pixel here and need a
 * raster at least this large:
 *   layout   column   row    raster at least (width x height)
 *     1        700    710        960 x 1004
 *     2         66    922        326 x 1216
 *     3        700     68        960 x 362
 *     4         66    280        326 x 574
 * With a layout other than 1 to 4, or a raster too small for the layout's
 * window, the target is filled with white (255); with a null raster or
 * target nothing is read or written. */
KESTROM_API void KESTROM_CALL GetFinger8BitFromID24Bit300Dpi(const uint8_t *raster, uint8_t *target,
                                                int32_t width, int32_t height, int32_t layout);

/* Reads an uncompressed 24-bit BMP into a raw colour raster (red, green, blue
 * per pixel, rows top to bottom, no padding); target must hold 3 x width x
 * height bytes of the file's image: learn width and height first with
 * kestrom_bmp_size below. A file that cannot be read completely or is not an
 * uncompressed 24-bit BMP leaves the target unchanged. On Windows fileName
 * is taken in the process's code page (the "ANSI" code page, as fopen takes
 * it), the way host programs pass it; a name that code page cannot spell
 * cannot be opened. */
KESTROM_API void KESTROM_CALL Convert24BmpToRaw(const char *fileName, uint8_t *target);

/* The width and height of the image in a BMP file, read from its headers
 * (no library call; nothing is exported for it). Returns 0 and sets *width and
 * *height when Convert24BmpToRaw would read the file (an uncompressed 24-bit
 * BMP of 1 to 32768 pixels on each side whose pixel data is all there); else
 * -1, and nothing is set. Allocate 3 x width x height bytes for
 * Convert24BmpToRaw and pass the same width and height to
 * GetFinger8BitFromID24Bit300Dpi. A top-down file stores its height as a
 * negative number: *height is its magnitude, the height to pass on
 * (Convert24BmpToRaw writes rows top to bottom either way). */
static inline int kestrom_bmp_size(const char *fileName, int32_t *width, int32_t *height)
{
    unsigned char h[54];
    FILE *file;
    int present;
    uint32_t infoSize, offset, bits, compression, storedWidth, storedHeight;
    uint64_t w, rows, stride, last;

    if (fileName == NULL || width == NULL || height == NULL) {
        return -1;
    }
    file = fopen(fileName, "rb");
    if (file == NULL) {
        return -1;
    }
    if (fread(h, 1, sizeof h, file) != sizeof h || h[0] != 'B' || h[1] != 'M') {
        fclose(file);
        return -1;
    }
#define KESTROM_LE32(p) ((uint32_t)(p)[0] | (uint32_t)(p)[1] << 8 | (uint32_t)(p)[2] << 16 | (uint32_t)(p)[3] << 24)
    offset = KESTROM_LE32(h + 10);
    infoSize = KESTROM_LE32(h + 14);
    storedWidth = KESTROM_LE32(h + 18);
    storedHeight = KESTROM_LE32(h + 22);
    bits = (uint32_t)h[28] | (uint32_t)h[29] << 8;
    compression = KESTROM_LE32(h + 30);
#undef KESTROM_LE32
    /* Width 1..32768; height -32768..-1 (top-down) or 1..32768 (bottom-up). */
    w = storedWidth;
    rows = (storedHeight & 0x80000000u) != 0 ? (uint64_t)0x100000000u - storedHeight : storedHeight;
    if (infoSize < 40 || bits != 24 || compression != 0 || (uint64_t)offset < 14u + (uint64_t)infoSize ||
        w < 1 || w > 32768 || rows < 1 || rows > 32768) {
        fclose(file);
        return -1;
    }
    stride = ((24 * w + 31) / 8) & ~(uint64_t)3;
    /* The pixel data is all there when its last byte can be read. File
     * offsets are 64-bit here (long has 32 bits on Windows and 32-bit
     * systems): Windows seeks with _fseeki64, elsewhere the seek goes in
     * steps that fit any long. */
    last = (uint64_t)offset + stride * rows - 1;
#if defined(_WIN32)
    present = _fseeki64(file, (__int64)last, SEEK_SET) == 0;
#else
    present = fseek(file, 0, SEEK_SET) == 0;
    while (present && last > 0) {
        const uint64_t step = last > 0x40000000u ? (uint64_t)0x40000000u : last;
        present = fseek(file, (long)step, SEEK_CUR) == 0;
        last -= step;
    }
#endif
    present = present && fgetc(file) != EOF;
    fclose(file);
    if (!present) {
        return -1;
    }
    *width = (int32_t)w;
    *height = (int32_t)rows;
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* KESTROM_H */
