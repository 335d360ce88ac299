/*
 * abi_host: calls every export of brellin, kestrom and brellinrecords the way
 * a host program built with another compiler does, and prints the answers.
 *
 *   abi_host SAMPLES_DIR TEMPLATE
 *
 * SAMPLES_DIR is the project's samples/ folder; TEMPLATE is the engine
 * template of SAMPLES_DIR/live-holder.pgm (`brellin extract
 * samples/live-holder.pgm -o TEMPLATE`). The environment must choose the
 * simulated scanner: KESTROM_SCANNER=simulated and
 * KESTROM_SCANNER_IMAGES=SAMPLES_DIR/scanner.
 *
 * Every buffer handed to an export, inputs and outputs, lies at an address
 * that is 8 modulo 16, as the heap of a 32-bit Windows process gives it.
 * The whole sequence of calls runs four times. On 32-bit Windows each pass
 * calls the exports through skewed_call (skewed_call_i686.S) with the stack
 * pointer at the call instruction 0, 4, 8 or 12 above a multiple of 16, as
 * callers that keep only 4-byte stack alignment do; elsewhere the exports
 * are called directly and the passes are plain repeats. Every pass must give
 * the same answers, output bytes included; then the first pass's answers are
 * printed, one line per call, the same on every target.
 *
 * Exit status: 0 all passes agree; 1 they differ or a check of the stack
 * failed; 2 bad arguments or inputs; 3 an export crashed.
 */
#include <brellin.h>
#include <brellinrecords.h>
#include <kestrom.h>

#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#if defined(_WIN32) && defined(__i386__)
#define ABI_HOST_SKEWED 1
#else
#define ABI_HOST_SKEWED 0
#endif

typedef void (*AnyFunction)(void);

#if ABI_HOST_SKEWED
/* Copies count 32-bit arguments onto a stack whose pointer at the call is a
 * multiple of 16 plus skew (0, 4, 8 or 12), calls fn and returns its eax.
 * stack[0] receives the stack pointer at the call, stack[1] the one after
 * the return. */
extern uint32_t skewed_call(AnyFunction fn, const uint32_t *args, uint32_t count, uint32_t skew, uint32_t stack[2]);
#endif

enum { PASSES = 4 };
static const uint32_t kSkews[PASSES] = {0, 4, 8, 12};

enum {
    LIVE_WIDTH = KESTROM_SCAN_WIDTH,
    LIVE_HEIGHT = KESTROM_SCAN_HEIGHT,
    LIVE2_WIDTH = 260, /* the live image of Compare3FP2 and CompareLiveFPwithIDCardFP2 */
    LIVE2_HEIGHT = 300,
    CARD600_WIDTH = 2 * KESTROM_CARD_WINDOW_WIDTH,
    CARD600_HEIGHT = 2 * KESTROM_CARD_WINDOW_HEIGHT,
    CARD500_WIDTH = KESTROM_CARD_WINDOW_WIDTH * 5 / 3,
    CARD500_HEIGHT = KESTROM_CARD_WINDOW_HEIGHT * 5 / 3
};

/* ---- the exports ---------------------------------------------------- */

typedef enum {
    COMPARE_3FP,
    COMPARE_3FP2,
    COMPARE_LIVE_CARD,
    COMPARE_LIVE_CARD2,
    COMPARE_LIVE_CARD600,
    FINGER_OPEN_DEVICE,
    FINGER_CLOSE_DEVICE,
    FINGER_SCAN,
    FINGER_ERROR,
    FINGER_MATCH,
    GET_FINGER_8BIT,
    CONVERT_24BMP,
    RECORD_ENCODE,
    RECORD_DECODE,
    RECORD_DETECT,
    RECORD_STATUS_TEXT
} Export;

typedef enum { RETURNS_STATUS, RETURNS_TEXT, RETURNS_NOTHING } Returns;

typedef struct {
    const char *name;
    AnyFunction function;
    uint32_t argCount;
    Returns returns;
    int kestromStatus; /* its status is one Finger_Error names */
} ExportInfo;

static const ExportInfo kExports[] = {
    [COMPARE_3FP] = {"Compare3FP", (AnyFunction)Compare3FP, 10, RETURNS_STATUS, 0},
    [COMPARE_3FP2] = {"Compare3FP2", (AnyFunction)Compare3FP2, 10, RETURNS_STATUS, 0},
    [COMPARE_LIVE_CARD] = {"CompareLiveFPwithIDCardFP", (AnyFunction)CompareLiveFPwithIDCardFP, 5, RETURNS_STATUS, 0},
    [COMPARE_LIVE_CARD2] = {"CompareLiveFPwithIDCardFP2", (AnyFunction)CompareLiveFPwithIDCardFP2, 5, RETURNS_STATUS,
                            0},
    [COMPARE_LIVE_CARD600] = {"CompareLiveFPwithIDCardFP600", (AnyFunction)CompareLiveFPwithIDCardFP600, 7,
                              RETURNS_STATUS, 0},
    [FINGER_OPEN_DEVICE] = {"Finger_OpenDevice", (AnyFunction)Finger_OpenDevice, 0, RETURNS_STATUS, 1},
    [FINGER_CLOSE_DEVICE] = {"Finger_CloseDevice", (AnyFunction)Finger_CloseDevice, 0, RETURNS_STATUS, 1},
    [FINGER_SCAN] = {"Finger_Scan", (AnyFunction)Finger_Scan, 2, RETURNS_STATUS, 1},
    [FINGER_ERROR] = {"Finger_Error", (AnyFunction)Finger_Error, 1, RETURNS_TEXT, 0},
    [FINGER_MATCH] = {"Finger_Match", (AnyFunction)Finger_Match, 4, RETURNS_STATUS, 1},
    [GET_FINGER_8BIT] = {"GetFinger8BitFromID24Bit300Dpi", (AnyFunction)GetFinger8BitFromID24Bit300Dpi, 5,
                         RETURNS_NOTHING, 0},
    [CONVERT_24BMP] = {"Convert24BmpToRaw", (AnyFunction)Convert24BmpToRaw, 2, RETURNS_NOTHING, 0},
    [RECORD_ENCODE] = {"BrellinRecord_Encode", (AnyFunction)BrellinRecord_Encode, 10, RETURNS_STATUS, 0},
    [RECORD_DECODE] = {"BrellinRecord_Decode", (AnyFunction)BrellinRecord_Decode, 8, RETURNS_STATUS, 0},
    [RECORD_DETECT] = {"BrellinRecord_Detect", (AnyFunction)BrellinRecord_Detect, 3, RETURNS_STATUS, 0},
    [RECORD_STATUS_TEXT] = {"BrellinRecord_StatusText", (AnyFunction)BrellinRecord_StatusText, 1, RETURNS_TEXT, 0},
};

/* ---- failing -------------------------------------------------------- */

static const char *volatile gCallLabel = "(no call yet)";
static volatile uint32_t gCallSkew;

static void fail(int status, const char *format, ...) {
    va_list list;
    va_start(list, format);
    fputs("abi_host: ", stderr);
    vfprintf(stderr, format, list);
    fputc('\n', stderr);
    va_end(list);
    exit(status);
}

/* A crash inside an export (on Windows the C runtime turns an access
 * violation into SIGSEGV) names the call it happened in. */
static void onCrash(int signalNumber) {
    fprintf(stderr, "abi_host: signal %d during %s at stack skew %u\n", signalNumber, gCallLabel,
            (unsigned)gCallSkew);
    fflush(stderr);
    _Exit(3);
}

/* ---- buffers at 8 modulo 16 ------------------------------------------- */

typedef struct {
    void **blocks;
    size_t count, capacity;
} Arena;

/* size bytes at an address that is 8 modulo 16, filled with 0xA5 so that
 * bytes an export leaves alone are the same in every pass. */
static void *skewedBlock(Arena *arena, size_t size) {
    unsigned char *raw = malloc(size + 32);
    if (raw == NULL) {
        fail(2, "out of memory");
    }
    if (arena->count == arena->capacity) {
        arena->capacity = arena->capacity ? 2 * arena->capacity : 64;
        arena->blocks = realloc(arena->blocks, arena->capacity * sizeof *arena->blocks);
        if (arena->blocks == NULL) {
            fail(2, "out of memory");
        }
    }
    arena->blocks[arena->count++] = raw;
    unsigned char *block = raw + ((16 - (uintptr_t)raw % 16) % 16) + 8;
    memset(block, 0xA5, size);
    return block;
}

static int32_t *result(Arena *arena) { return skewedBlock(arena, sizeof(int32_t)); }

static void freeArena(Arena *arena) {
    for (size_t i = 0; i < arena->count; ++i) {
        free(arena->blocks[i]);
    }
    free(arena->blocks);
    arena->blocks = NULL;
    arena->count = arena->capacity = 0;
}

/* ---- calling ---------------------------------------------------------- */

static uintptr_t invoke(Export e, const uintptr_t *a, uint32_t skew) {
#if ABI_HOST_SKEWED
    uint32_t args[10] = {0};
    uint32_t stack[2] = {0, 0};
    const uint32_t count = kExports[e].argCount;
    for (uint32_t i = 0; i < count; ++i) {
        args[i] = (uint32_t)a[i];
    }
    const uint32_t eax = skewed_call(kExports[e].function, args, count, skew, stack);
    if (stack[0] % 16 != skew) {
        fail(1, "%s: called with esp=0x%08lx, not at stack skew %u", gCallLabel, (unsigned long)stack[0],
             (unsigned)skew);
    }
    if (stack[1] - stack[0] != 4 * count) {
        fail(1, "%s: the export took %ld bytes of arguments off the stack, not %u (__stdcall)", gCallLabel,
             (long)(stack[1] - stack[0]), (unsigned)(4 * count));
    }
    return eax;
#else
    (void)skew;
#define P(i) ((void *)a[i])
#define I(i) ((int32_t)a[i])
    switch (e) {
    case COMPARE_3FP:
        return (uintptr_t)Compare3FP(P(0), P(1), I(2), I(3), P(4), I(5), I(6), P(7), P(8), P(9));
    case COMPARE_3FP2:
        return (uintptr_t)Compare3FP2(P(0), P(1), I(2), I(3), P(4), I(5), I(6), P(7), P(8), P(9));
    case COMPARE_LIVE_CARD:
        return (uintptr_t)CompareLiveFPwithIDCardFP(P(0), P(1), I(2), I(3), P(4));
    case COMPARE_LIVE_CARD2:
        return (uintptr_t)CompareLiveFPwithIDCardFP2(P(0), P(1), I(2), I(3), P(4));
    case COMPARE_LIVE_CARD600:
        return (uintptr_t)CompareLiveFPwithIDCardFP600(P(0), P(1), I(2), I(3), I(4), I(5), P(6));
    case FINGER_OPEN_DEVICE:
        return (uintptr_t)Finger_OpenDevice();
    case FINGER_CLOSE_DEVICE:
        return (uintptr_t)Finger_CloseDevice();
    case FINGER_SCAN:
        return (uintptr_t)Finger_Scan(P(0), I(1));
    case FINGER_ERROR:
        return (uintptr_t)Finger_Error(I(0));
    case FINGER_MATCH:
        return (uintptr_t)Finger_Match(P(0), P(1), I(2), P(3));
    case GET_FINGER_8BIT:
        GetFinger8BitFromID24Bit300Dpi(P(0), P(1), I(2), I(3), I(4));
        return 0;
    case CONVERT_24BMP:
        Convert24BmpToRaw(P(0), P(1));
        return 0;
    case RECORD_ENCODE:
        return (uintptr_t)BrellinRecord_Encode(P(0), I(1), I(2), I(3), I(4), I(5), I(6), P(7), I(8), P(9));
    case RECORD_DECODE:
        return (uintptr_t)BrellinRecord_Decode(P(0), I(1), I(2), I(3), I(4), P(5), I(6), P(7));
    case RECORD_DETECT:
        return (uintptr_t)BrellinRecord_Detect(P(0), I(1), P(2));
    case RECORD_STATUS_TEXT:
        return (uintptr_t)BrellinRecord_StatusText(I(0));
    }
#undef P
#undef I
    fail(2, "unknown export %d", (int)e);
    return 0;
#endif
}

/* One answer: its printed line and the bytes of its outputs. */
typedef struct {
    char label[200];
    char text[1200];
    unsigned char *bytes;
    size_t byteCount;
} Entry;

typedef struct {
    uint32_t skew;
    Arena arena;
    Entry *entries;
    size_t count, capacity;
    int32_t kestromStatuses[64]; /* statuses met, for Finger_Error */
    size_t kestromStatusCount;
} Pass;

typedef struct {
    const char *name;
    const void *data;
    size_t size;
    int isInt32;
} Output;

#define INT_OUT(name, pointer) {name, pointer, sizeof(int32_t), 1}
#define BYTES_OUT(name, pointer, size) {name, pointer, size, 0}
#define U(x) ((uintptr_t)(x))
#define ARGS(...) (const uintptr_t[]){__VA_ARGS__}, sizeof((const uintptr_t[]){__VA_ARGS__}) / sizeof(uintptr_t)
#define NO_ARGS NULL, 0
#define OUTS(...) (const Output[]){__VA_ARGS__}, sizeof((const Output[]){__VA_ARGS__}) / sizeof(Output)
#define NO_OUTS NULL, 0

static void appendf(char *text, size_t size, const char *format, ...) {
    const size_t used = strlen(text);
    va_list list;
    va_start(list, format);
    vsnprintf(text + used, size - used, format, list);
    va_end(list);
}

static uint64_t fnv1a64(const unsigned char *bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3u;
    }
    return hash;
}

static void rememberStatus(Pass *pass, int32_t status) {
    for (size_t i = 0; i < pass->kestromStatusCount; ++i) {
        if (pass->kestromStatuses[i] == status) {
            return;
        }
    }
    if (pass->kestromStatusCount < sizeof pass->kestromStatuses / sizeof pass->kestromStatuses[0]) {
        pass->kestromStatuses[pass->kestromStatusCount++] = status;
    }
}

/* Calls an export with args, then records its answer: the status or text it
 * returns and every output (32-bit integers by value, buffers by size and
 * hash in the line, and byte for byte). */
static uintptr_t call(Pass *pass, Export e, const char *what, const uintptr_t *args, size_t argCount,
                      const Output *outs, size_t outCount) {
    const ExportInfo *info = &kExports[e];
    if (pass->count == pass->capacity) {
        pass->capacity = pass->capacity ? 2 * pass->capacity : 64;
        pass->entries = realloc(pass->entries, pass->capacity * sizeof *pass->entries);
        if (pass->entries == NULL) {
            fail(2, "out of memory");
        }
    }
    Entry *entry = &pass->entries[pass->count++];
    memset(entry, 0, sizeof *entry);
    snprintf(entry->label, sizeof entry->label, "%s(%s)", info->name, what);
    if (argCount != info->argCount) {
        fail(2, "%s: %u arguments given, the export takes %u", entry->label, (unsigned)argCount,
             (unsigned)info->argCount);
    }

    gCallLabel = entry->label;
    gCallSkew = pass->skew;
    const uintptr_t returned = invoke(e, args, pass->skew);

    appendf(entry->text, sizeof entry->text, "%s", entry->label);
    if (info->returns == RETURNS_STATUS) {
        appendf(entry->text, sizeof entry->text, " status=%ld", (long)(int32_t)returned);
        if (info->kestromStatus) {
            rememberStatus(pass, (int32_t)returned);
        }
    } else if (info->returns == RETURNS_TEXT) {
        const char *text = (const char *)returned;
        appendf(entry->text, sizeof entry->text, "=%s", text != NULL ? text : "(null)");
    }
    for (size_t i = 0; i < outCount; ++i) {
        entry->byteCount += outs[i].size;
    }
    entry->bytes = malloc(entry->byteCount ? entry->byteCount : 1);
    if (entry->bytes == NULL) {
        fail(2, "out of memory");
    }
    size_t offset = 0;
    for (size_t i = 0; i < outCount; ++i) {
        const unsigned char *data = outs[i].data;
        memcpy(entry->bytes + offset, data, outs[i].size);
        offset += outs[i].size;
        if (outs[i].isInt32) {
            int32_t value;
            memcpy(&value, data, sizeof value);
            appendf(entry->text, sizeof entry->text, " %s=%ld", outs[i].name, (long)value);
        } else {
            const uint64_t hash = fnv1a64(data, outs[i].size);
            appendf(entry->text, sizeof entry->text, " %s=%lu:%08lx%08lx", outs[i].name, (unsigned long)outs[i].size,
                    (unsigned long)(hash >> 32), (unsigned long)(hash & 0xffffffffu));
        }
    }
    gCallLabel = "(between calls)";
    return returned;
}

/* ---- the inputs ------------------------------------------------------- */

typedef struct {
    char *cardPath;
    int32_t cardWidth, cardHeight;
    uint8_t *holder, *other; /* live images, 248 x 292 */
    uint8_t *engineTemplate;
    int32_t templateLength;
} Inputs;

static char *joinPath(Arena *arena, const char *folder, const char *name) {
    char *path = skewedBlock(arena, strlen(folder) + strlen(name) + 2);
    sprintf(path, "%s/%s", folder, name);
    return path;
}

/* A header number of a PGM file after white-space and comments; the one
 * white-space character that ends it is read too. */
static int pgmNumber(FILE *file, long *value) {
    int c = fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == '#') {
            while (c != '\n' && c != EOF) {
                c = fgetc(file);
            }
        }
        c = fgetc(file);
    }
    if (c < '0' || c > '9') {
        return 0;
    }
    for (*value = 0; c >= '0' && c <= '9'; c = fgetc(file)) {
        *value = *value < 100000 ? 10 * *value + (c - '0') : *value;
    }
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* A binary PGM of 248 x 292 pixels, maximum 255. */
static void readLiveImage(const char *path, uint8_t *pixels) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        fail(2, "%s: cannot open", path);
    }
    long width = 0, height = 0, maximum = 0;
    const int ok = fgetc(file) == 'P' && fgetc(file) == '5' && pgmNumber(file, &width) &&
                   pgmNumber(file, &height) && pgmNumber(file, &maximum) && width == LIVE_WIDTH &&
                   height == LIVE_HEIGHT && maximum == 255 &&
                   fread(pixels, 1, KESTROM_SCAN_BYTES, file) == KESTROM_SCAN_BYTES;
    fclose(file);
    if (!ok) {
        fail(2, "%s: not a binary PGM of %dx%d pixels", path, LIVE_WIDTH, LIVE_HEIGHT);
    }
}

static void readInputs(Arena *arena, const char *samples, const char *templatePath, Inputs *in) {
    in->cardPath = joinPath(arena, samples, "card-layout3.bmp");
    if (kestrom_bmp_size(in->cardPath, &in->cardWidth, &in->cardHeight) != 0) {
        fail(2, "%s: not an uncompressed 24-bit BMP", in->cardPath);
    }
    in->holder = skewedBlock(arena, KESTROM_SCAN_BYTES);
    in->other = skewedBlock(arena, KESTROM_SCAN_BYTES);
    readLiveImage(joinPath(arena, samples, "live-holder.pgm"), in->holder);
    readLiveImage(joinPath(arena, samples, "live-other.pgm"), in->other);

    FILE *file = fopen(templatePath, "rb");
    if (file == NULL) {
        fail(2, "%s: cannot open", templatePath);
    }
    in->engineTemplate = skewedBlock(arena, BRELLINREC_MAX_TEMPLATE_SIZE + 1);
    in->templateLength = (int32_t)fread(in->engineTemplate, 1, BRELLINREC_MAX_TEMPLATE_SIZE + 1, file);
    fclose(file);
    if (in->templateLength != 400 && in->templateLength != 600) {
        fail(2, "%s: not an engine template (400 or 600 bytes)", templatePath);
    }
}

/* ---- one pass --------------------------------------------------------- */

static void runPass(const Inputs *in, Pass *pass) {
    Arena *arena = &pass->arena;
    char what[160];

    /* The card: the colour raster of the scan, then its fingerprint window. */
    const size_t rasterBytes = 3 * (size_t)in->cardWidth * (size_t)in->cardHeight;
    char *cardPath = skewedBlock(arena, strlen(in->cardPath) + 1);
    strcpy(cardPath, in->cardPath);
    uint8_t *raster = skewedBlock(arena, rasterBytes);
    call(pass, CONVERT_24BMP, "card-layout3.bmp", ARGS(U(cardPath), U(raster)),
         OUTS(BYTES_OUT("raster", raster, rasterBytes)));
    uint8_t *window = skewedBlock(arena, KESTROM_CARD_WINDOW_BYTES);
    call(pass, GET_FINGER_8BIT, "raster, layout 3", ARGS(U(raster), U(window), in->cardWidth, in->cardHeight, 3),
         OUTS(BYTES_OUT("window", window, KESTROM_CARD_WINDOW_BYTES)));
    uint8_t *blank = skewedBlock(arena, KESTROM_CARD_WINDOW_BYTES);
    call(pass, GET_FINGER_8BIT, "raster, layout 5", ARGS(U(raster), U(blank), in->cardWidth, in->cardHeight, 5),
         OUTS(BYTES_OUT("window", blank, KESTROM_CARD_WINDOW_BYTES)));

    /* The window at 600 dpi (each pixel doubled) and at 500 dpi (nearest
     * pixel), and the holder's live image centred on a white 260 x 300. */
    uint8_t *card600 = skewedBlock(arena, (size_t)CARD600_WIDTH * CARD600_HEIGHT);
    for (int y = 0; y < CARD600_HEIGHT; ++y) {
        for (int x = 0; x < CARD600_WIDTH; ++x) {
            card600[y * CARD600_WIDTH + x] = window[(y / 2) * KESTROM_CARD_WINDOW_WIDTH + x / 2];
        }
    }
    uint8_t *card500 = skewedBlock(arena, (size_t)CARD500_WIDTH * CARD500_HEIGHT);
    for (int y = 0; y < CARD500_HEIGHT; ++y) {
        for (int x = 0; x < CARD500_WIDTH; ++x) {
            card500[y * CARD500_WIDTH + x] = window[(y * 3 / 5) * KESTROM_CARD_WINDOW_WIDTH + x * 3 / 5];
        }
    }
    uint8_t *holder2 = skewedBlock(arena, (size_t)LIVE2_WIDTH * LIVE2_HEIGHT);
    memset(holder2, 255, (size_t)LIVE2_WIDTH * LIVE2_HEIGHT);
    for (int y = 0; y < LIVE_HEIGHT; ++y) {
        memcpy(holder2 + (y + (LIVE2_HEIGHT - LIVE_HEIGHT) / 2) * LIVE2_WIDTH + (LIVE2_WIDTH - LIVE_WIDTH) / 2,
               in->holder + y * LIVE_WIDTH, LIVE_WIDTH);
    }

    /* The card match of the bridge. */
    const struct {
        const char *what;
        const uint8_t *live, *card;
        int32_t type;
    } matches[] = {
        {"holder, window, type 3", in->holder, window, KESTROM_CARD_WINDOW},
        {"other, window, type 3", in->other, window, KESTROM_CARD_WINDOW},
        {"holder, window 600 dpi, type 6", in->holder, card600, KESTROM_CARD_600DPI},
        {"holder, window, type 7", in->holder, window, 7},
        {"holder, null card, type 3", in->holder, NULL, KESTROM_CARD_WINDOW},
        {"null live, window, type 3", NULL, window, KESTROM_CARD_WINDOW},
    };
    for (size_t i = 0; i < sizeof matches / sizeof matches[0]; ++i) {
        int32_t *score = result(arena);
        call(pass, FINGER_MATCH, matches[i].what, ARGS(U(matches[i].live), U(matches[i].card), matches[i].type, U(score)),
             OUTS(INT_OUT("score", score)));
    }

    /* The engine. */
    const struct {
        const char *what;
        const uint8_t *live, *card;
        int32_t cardWidth, cardHeight;
    } cards600[] = {
        {"holder, window 600 dpi", in->holder, card600, CARD600_WIDTH, CARD600_HEIGHT},
        {"other, window 600 dpi", in->other, card600, CARD600_WIDTH, CARD600_HEIGHT},
        {"holder, window 600 dpi cut to 76 wide", in->holder, card600, 76, CARD600_HEIGHT},
    };
    for (size_t i = 0; i < sizeof cards600 / sizeof cards600[0]; ++i) {
        int32_t *score = result(arena);
        call(pass, COMPARE_LIVE_CARD600, cards600[i].what,
             ARGS(U(cards600[i].live), U(cards600[i].card), LIVE_WIDTH, LIVE_HEIGHT, cards600[i].cardWidth,
                  cards600[i].cardHeight, U(score)),
             OUTS(INT_OUT("score", score)));
    }
    const struct {
        Export e;
        const char *what;
        const uint8_t *live;
    } singles[] = {
        {COMPARE_LIVE_CARD, "holder, window 500 dpi", in->holder},
        {COMPARE_LIVE_CARD, "other, window 500 dpi", in->other},
        {COMPARE_LIVE_CARD2, "holder 260x300, window 500 dpi", holder2},
    };
    for (size_t i = 0; i < sizeof singles / sizeof singles[0]; ++i) {
        int32_t *grade = result(arena);
        call(pass, singles[i].e, singles[i].what,
             ARGS(U(singles[i].live), U(card500), CARD500_WIDTH, CARD500_HEIGHT, U(grade)),
             OUTS(INT_OUT("grade", grade)));
    }
    const struct {
        Export e;
        const char *what;
        const uint8_t *live, *card2;
        int nullGrade1;
    } triples[] = {
        {COMPARE_3FP, "holder, window 500 dpi, other", in->holder, in->other, 0},
        {COMPARE_3FP2, "holder 260x300, window 500 dpi, holder", holder2, in->holder, 0},
        {COMPARE_3FP, "holder, window 500 dpi, holder, null grade1", in->holder, in->holder, 1},
    };
    for (size_t i = 0; i < sizeof triples / sizeof triples[0]; ++i) {
        int32_t *grade1 = triples[i].nullGrade1 ? NULL : result(arena);
        int32_t *grade2 = result(arena), *grade3 = result(arena);
        const Output grades[] = {INT_OUT("grade1", grade1), INT_OUT("grade2", grade2), INT_OUT("grade3", grade3)};
        const size_t skipped = grade1 == NULL ? 1 : 0;
        call(pass, triples[i].e, triples[i].what,
             ARGS(U(triples[i].live), U(card500), CARD500_WIDTH, CARD500_HEIGHT, U(triples[i].card2), LIVE_WIDTH,
                  LIVE_HEIGHT, U(grade1), U(grade2), U(grade3)),
             grades + skipped, 3 - skipped);
    }

    /* The scanner: without a session, then the simulated scanner's first two
     * images (each pass opens a new session, which starts at the first). */
    call(pass, FINGER_CLOSE_DEVICE, "no session", NO_ARGS, NO_OUTS);
    uint8_t *scan1 = skewedBlock(arena, KESTROM_SCAN_BYTES);
    call(pass, FINGER_SCAN, "no session, 5000 ms", ARGS(U(scan1), 5000),
         OUTS(BYTES_OUT("image", scan1, KESTROM_SCAN_BYTES)));
    call(pass, FINGER_OPEN_DEVICE, "", NO_ARGS, NO_OUTS);
    call(pass, FINGER_SCAN, "5000 ms", ARGS(U(scan1), 5000), OUTS(BYTES_OUT("image", scan1, KESTROM_SCAN_BYTES)));
    uint8_t *scan2 = skewedBlock(arena, KESTROM_SCAN_BYTES);
    call(pass, FINGER_SCAN, "-1 ms", ARGS(U(scan2), -1), OUTS(BYTES_OUT("image", scan2, KESTROM_SCAN_BYTES)));
    call(pass, FINGER_SCAN, "null image, 5000 ms", ARGS(0, 5000), NO_OUTS);
    int32_t *scanScore = result(arena);
    call(pass, FINGER_MATCH, "first scan, window, type 3", ARGS(U(scan1), U(window), KESTROM_CARD_WINDOW, U(scanScore)),
         OUTS(INT_OUT("score", scanScore)));
    call(pass, FINGER_CLOSE_DEVICE, "", NO_ARGS, NO_OUTS);

    /* The records: the holder's template as records and back. */
    int32_t *format = result(arena);
    call(pass, RECORD_DETECT, "template", ARGS(U(in->engineTemplate), in->templateLength, U(format)),
         OUTS(INT_OUT("format", format)));
    const struct {
        const char *what;
        int32_t format, dpi, finger, capacity;
    } encodings[] = {
        {"template, ISO, 248x292, 500 dpi, finger 0", BRELLINREC_FORMAT_ISO, 500, 0, BRELLINREC_MAX_RECORD_SIZE},
        {"template, ANSI, 248x292, 0 dpi, finger 7", BRELLINREC_FORMAT_ANSI, 0, 7, BRELLINREC_MAX_RECORD_SIZE},
        {"template, ISO, 248x292, 1000 dpi, finger 2", BRELLINREC_FORMAT_ISO, 1000, 2, BRELLINREC_MAX_RECORD_SIZE},
        {"template, ISO, 248x292, 500 dpi, finger 0, capacity 40", BRELLINREC_FORMAT_ISO, 500, 0, 40},
    };
    enum { ENCODINGS = sizeof encodings / sizeof encodings[0] };
    uint8_t *records[ENCODINGS];
    int32_t recordLengths[ENCODINGS];
    for (size_t i = 0; i < ENCODINGS; ++i) {
        records[i] = skewedBlock(arena, BRELLINREC_MAX_RECORD_SIZE);
        int32_t *length = result(arena);
        const int32_t status = (int32_t)call(
            pass, RECORD_ENCODE, encodings[i].what,
            ARGS(U(in->engineTemplate), in->templateLength, encodings[i].format, LIVE_WIDTH, LIVE_HEIGHT,
                 encodings[i].dpi, encodings[i].finger, U(records[i]), encodings[i].capacity, U(length)),
            OUTS(BYTES_OUT("record", records[i], BRELLINREC_MAX_RECORD_SIZE), INT_OUT("length", length)));
        recordLengths[i] = status == BRELLINREC_OK ? *length : 0;
    }
    for (size_t i = 0; i < 2; ++i) {
        snprintf(what, sizeof what, "%s record", i == 0 ? "ISO" : "ANSI");
        call(pass, RECORD_DETECT, what, ARGS(U(records[i]), recordLengths[i], U(format)),
             OUTS(INT_OUT("format", format)));
    }
    const struct {
        const char *what;
        const uint8_t *record;
        int32_t length, format, view, templateSize;
    } decodings[] = {
        {"ISO record, auto, view 0, size 0", records[0], recordLengths[0], BRELLINREC_FORMAT_AUTO, 0, 0},
        {"ANSI record, ANSI, view 0, size 600", records[1], recordLengths[1], BRELLINREC_FORMAT_ANSI, 0, 600},
        {"ISO 1000 dpi record, ISO, view 0, size 400", records[2], recordLengths[2], BRELLINREC_FORMAT_ISO, 0, 400},
        {"template, native, view 0, size 0", in->engineTemplate, in->templateLength, BRELLINREC_FORMAT_NATIVE, 0, 0},
        {"ISO record, ISO, view 1, size 0", records[0], recordLengths[0], BRELLINREC_FORMAT_ISO, 1, 0},
        {"ISO record cut to 20 bytes, ISO, view 0, size 0", records[0], 20, BRELLINREC_FORMAT_ISO, 0, 0},
    };
    for (size_t i = 0; i < sizeof decodings / sizeof decodings[0]; ++i) {
        uint8_t *decoded = skewedBlock(arena, BRELLINREC_MAX_TEMPLATE_SIZE);
        int32_t *length = result(arena);
        call(pass, RECORD_DECODE, decodings[i].what,
             ARGS(U(decodings[i].record), decodings[i].length, decodings[i].format, decodings[i].view,
                  decodings[i].templateSize, U(decoded), BRELLINREC_MAX_TEMPLATE_SIZE, U(length)),
             OUTS(BYTES_OUT("template", decoded, BRELLINREC_MAX_TEMPLATE_SIZE), INT_OUT("length", length)));
    }

    /* The status texts: every status of the records, every status the bridge
     * answered above and a few it does not know. */
    for (int32_t status = -1; status <= BRELLINREC_BAD_TEMPLATE + 1; ++status) {
        snprintf(what, sizeof what, "%ld", (long)status);
        call(pass, RECORD_STATUS_TEXT, what, ARGS(status), NO_OUTS);
    }
    const int32_t extra[] = {INT32_MIN, -1, 2, 515, 99999};
    for (size_t i = 0; i < sizeof extra / sizeof extra[0]; ++i) {
        rememberStatus(pass, extra[i]);
    }
    int32_t *statuses = pass->kestromStatuses;
    const size_t statusCount = pass->kestromStatusCount;
    for (size_t i = 1; i < statusCount; ++i) { /* ascending */
        for (size_t j = i; j > 0 && statuses[j - 1] > statuses[j]; --j) {
            const int32_t swap = statuses[j];
            statuses[j] = statuses[j - 1];
            statuses[j - 1] = swap;
        }
    }
    for (size_t i = 0; i < statusCount; ++i) {
        snprintf(what, sizeof what, "%ld", (long)statuses[i]);
        call(pass, FINGER_ERROR, what, ARGS(statuses[i]), NO_OUTS);
    }
}

int main(int argc, char **argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc != 3) {
        fail(2, "usage: abi_host SAMPLES_DIR TEMPLATE\n"
                "  (with KESTROM_SCANNER=simulated and KESTROM_SCANNER_IMAGES=SAMPLES_DIR/scanner)");
    }
    const char *scanner = getenv("KESTROM_SCANNER");
    const char *images = getenv("KESTROM_SCANNER_IMAGES");
    if (scanner == NULL || strcmp(scanner, "simulated") != 0 || images == NULL || images[0] == '\0') {
        fail(2, "set KESTROM_SCANNER=simulated and KESTROM_SCANNER_IMAGES=SAMPLES_DIR/scanner");
    }
    signal(SIGSEGV, onCrash);
    signal(SIGILL, onCrash);
    signal(SIGFPE, onCrash);
    signal(SIGABRT, onCrash);

    Arena inputArena = {0};
    Inputs inputs;
    readInputs(&inputArena, argv[1], argv[2], &inputs);

    Pass passes[PASSES];
    memset(passes, 0, sizeof passes);
    for (int p = 0; p < PASSES; ++p) {
        passes[p].skew = kSkews[p];
        runPass(&inputs, &passes[p]);
        freeArena(&passes[p].arena);
    }

    const Pass *first = &passes[0];
    for (int p = 1; p < PASSES; ++p) {
        const Pass *pass = &passes[p];
        for (size_t i = 0; i < first->count && i < pass->count; ++i) {
            const Entry *a = &first->entries[i], *b = &pass->entries[i];
            if (strcmp(a->text, b->text) != 0 || a->byteCount != b->byteCount ||
                memcmp(a->bytes, b->bytes, a->byteCount) != 0) {
                fail(1, "%s at stack skew %u differs from skew 0%s\n  skew %u: %s\n  skew 0: %s", a->label,
                     (unsigned)pass->skew, strcmp(a->text, b->text) == 0 ? " (output bytes)" : "",
                     (unsigned)pass->skew, b->text, a->text);
            }
        }
        if (pass->count != first->count) {
            fail(1, "stack skew %u made %u calls, skew 0 made %u", (unsigned)pass->skew, (unsigned)pass->count,
                 (unsigned)first->count);
        }
    }
    for (size_t i = 0; i < first->count; ++i) {
        printf("%s\n", first->entries[i].text);
    }
    for (int p = 0; p < PASSES; ++p) {
        for (size_t i = 0; i < passes[p].count; ++i) {
            free(passes[p].entries[i].bytes);
        }
        free(passes[p].entries);
    }
    freeArena(&inputArena);
    return fflush(stdout) == 0 ? 0 : 2;
}
