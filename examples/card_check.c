/*
 * card_check: checks that a live fingerprint belongs to the holder of an
 * identity card, the way a host program uses Kestrom (and, through it,
 * Brellin).
 *
 *   card_check CARD.bmp LIVE.pgm [LAYOUT]
 *
 * CARD.bmp is the 300 dpi colour scan of the card (uncompressed 24-bit BMP),
 * LAYOUT (1 to 4, default 3) says where its fingerprint window lies, and
 * LIVE.pgm is the live scan (binary PGM, 248 x 292 grey pixels).
 * Prints the bridge's status text and the raw score. Exit status: 0 match,
 * 1 no match, 2 any other error.
 *
 * Build: cc -o card_check card_check.c $(pkg-config --cflags --libs kestrom brellin)
 */
#include <kestrom.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t readLittleEndian(const unsigned char *bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

/* Convert24BmpToRaw trusts the file: check it first and learn its size. */
static int readCardSize(const char *path, int32_t *width, int32_t *height) {
    unsigned char header[54];
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        perror(path);
        return -1;
    }
    const size_t got = fread(header, 1, sizeof header, file);
    long fileSize = -1;
    if (fseek(file, 0, SEEK_END) == 0) {
        fileSize = ftell(file);
    }
    fclose(file);
    if (got != sizeof header || header[0] != 'B' || header[1] != 'M') {
        fprintf(stderr, "%s: not a BMP file\n", path);
        return -1;
    }
    const uint32_t dataOffset = readLittleEndian(header + 10, 4);
    const int32_t w = (int32_t)readLittleEndian(header + 18, 4);
    const int32_t h = (int32_t)readLittleEndian(header + 22, 4);
    const uint32_t bitsPerPixel = readLittleEndian(header + 28, 2);
    const uint32_t compression = readLittleEndian(header + 30, 4);
    if (bitsPerPixel != 24 || compression != 0 || dataOffset != 54) {
        fprintf(stderr, "%s: not an uncompressed 24-bit BMP\n", path);
        return -1;
    }
    if (w <= 0 || h <= 0 || w > 20000 || h > 20000) {
        fprintf(stderr, "%s: unsupported size %dx%d\n", path, (int)w, (int)h);
        return -1;
    }
    const long stride = ((24L * w + 31) / 32) * 4;
    if (fileSize < 54 + stride * h) {
        fprintf(stderr, "%s: pixel data cut short\n", path);
        return -1;
    }
    *width = w;
    *height = h;
    return 0;
}

/* A binary PGM of exactly 248 x 292 pixels with maximum value 255. */
static int readLiveImage(const char *path, uint8_t *image) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        perror(path);
        return -1;
    }
    int width = 0, height = 0, maxValue = 0;
    char magic[3] = {0};
    int ok = fscanf(file, "%2s", magic) == 1 && strcmp(magic, "P5") == 0;
    /* Header fields, each possibly preceded by comment lines. */
    int *fields[] = {&width, &height, &maxValue};
    for (int i = 0; ok && i < 3; ++i) {
        int c;
        while ((c = fgetc(file)) == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') {
            if (c == '#') {
                while ((c = fgetc(file)) != '\n' && c != EOF) {
                }
            }
        }
        ok = c != EOF && ungetc(c, file) != EOF && fscanf(file, "%d", fields[i]) == 1;
    }
    ok = ok && fgetc(file) != EOF; /* the single white-space before the pixels */
    if (!ok || width != KESTROM_SCAN_WIDTH || height != KESTROM_SCAN_HEIGHT || maxValue != 255) {
        fprintf(stderr, "%s: not a binary PGM of %dx%d pixels\n", path, KESTROM_SCAN_WIDTH,
                KESTROM_SCAN_HEIGHT);
        fclose(file);
        return -1;
    }
    ok = fread(image, 1, KESTROM_SCAN_BYTES, file) == KESTROM_SCAN_BYTES;
    fclose(file);
    if (!ok) {
        fprintf(stderr, "%s: pixel data cut short\n", path);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s CARD.bmp LIVE.pgm [LAYOUT]\n", argv[0]);
        return 2;
    }
    const int32_t layout = argc == 4 ? (int32_t)atoi(argv[3]) : 3;
    if (layout < 1 || layout > 4) {
        fprintf(stderr, "layout must be 1 to 4\n");
        return 2;
    }

    int32_t width = 0, height = 0;
    if (readCardSize(argv[1], &width, &height) != 0) {
        return 2;
    }
    uint8_t *raster = malloc((size_t)width * (size_t)height * 3);
    uint8_t *window = malloc(KESTROM_CARD_WINDOW_WIDTH * KESTROM_CARD_WINDOW_HEIGHT);
    uint8_t *live = malloc(KESTROM_SCAN_BYTES);
    int exitStatus = 2;
    if (raster == NULL || window == NULL || live == NULL) {
        fprintf(stderr, "out of memory\n");
        goto done;
    }

    /* The card scan as raw colour pixels, then its grey fingerprint window. */
    Convert24BmpToRaw(argv[1], raster);
    GetFinger8BitFromID24Bit300Dpi(raster, window, width, height, layout);

    if (readLiveImage(argv[2], live) != 0) {
        goto done;
    }

    int32_t score = 0;
    const int32_t status = Finger_Match(live, window, KESTROM_CARD_WINDOW, &score);
    printf("%s score=%d\n", Finger_Error(status), (int)score);
    if (status == KESTROM_SUCCESS) {
        exitStatus = 0;
    } else if (status == KESTROM_FINGER_MATCH_FAIL) {
        exitStatus = 1;
    }

done:
    free(live);
    free(window);
    free(raster);
    return exitStatus;
}
