/*
 * Scanner SDK: our own implementation of the NBioAPI device interface that
 * the bridge drives (session, device, capture, image export).
 *
 * Every function takes the SDK handle first (except NBioAPI_Init, which
 * creates it) and returns an SDK status, 0 = success.
 *
 * Device identifiers:
 *   NBIO_DEVICE_SIMULATED (2)  the simulated scanner: 248 x 292 grey images at
 *                              500 dpi read from a folder (environment variable
 *                              KESTROM_SCANNER_IMAGES, else the shipped samples);
 *                              KESTROM_SCANNER_DELAY_MS (default 0) holds each
 *                              capture that long, as a finger being placed
 *   NBIO_DEVICE_READER (4)     a real reader through libfprint (on Windows the
 *                              Windows Biometric Framework): the first one
 *                              that delivers images and opens; opening fails
 *                              when there is none
 *   NBIO_DEVICE_AUTO (255)     a real reader as for 4 when a reader of any kind
 *                              is attached, the simulated scanner only when none
 *                              is. A reader that is attached but cannot deliver
 *                              images (one that only compares fingers on the
 *                              device) or cannot be opened makes the opening
 *                              fail: it is never replaced by the images of a
 *                              folder.
 * Why an opening failed, which device was opened and what the reader asks of
 * the user while a capture runs are reported to the event callback
 * (NBioAPI_SetEventCallback).
 *
 * Records: a capture creates two records and hands out their handles. The
 * first (processed) record carries no data; the second (audit) record holds
 * the captured image, which NBioAPI_NBioBSPToImage exports. Exported image
 * data belongs to the record it came from and stays valid until that record is
 * freed or the session terminated. NBioAPI_Terminate frees every record and
 * closes every device of the session.
 *
 * A session is used from one thread at a time; only NBioAPI_CancelCapture may
 * be called from another thread while a capture runs. Captures run on the
 * calling thread's GLib main context (the global default one unless the caller
 * pushed another), which is iterated while the SDK waits for the finger, so
 * that the caller's other sources (a dialog's events) are dispatched
 * meanwhile. Time-outs and cancels are carried out on that context, never from
 * another thread.
 */
#ifndef SCANNER_SDK_H
#define SCANNER_SDK_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(SCANNER_SDK_BUILDING)
#define SCANNER_SDK_API __declspec(dllexport)
#else
#define SCANNER_SDK_API
#endif
#elif defined(SCANNER_SDK_BUILDING)
#define SCANNER_SDK_API __attribute__((visibility("default")))
#else
#define SCANNER_SDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t nbio_handle_t;        /* SDK session; 0 = none */
typedef uint32_t nbio_status_t;        /* SDK status; 0 = success */
typedef uint32_t nbio_record_handle_t; /* captured record; 0 = none */
typedef uint16_t nbio_device_id_t;

enum {
    NBIO_OK = 0,
    NBIO_ERROR_INVALID_HANDLE = 1,     /* unknown session or record handle */
    NBIO_ERROR_INVALID_POINTER = 2,    /* a required address is null */
    NBIO_ERROR_INVALID_PARAMETER = 3,  /* a record or value is not understood */
    NBIO_ERROR_FUNCTION_FAIL = 4,      /* the device or its image failed */
    NBIO_ERROR_DEVICE_OPEN_FAIL = 257, /* no such device, or none open to capture */
    NBIO_ERROR_INVALID_DEVICE_ID = 258,
    NBIO_ERROR_USER_CANCEL = 513,
    NBIO_ERROR_CAPTURE_TIMEOUT = 515
};

enum {
    NBIO_DEVICE_NONE = 0,
    NBIO_DEVICE_SIMULATED = 2,
    NBIO_DEVICE_READER = 4,
    NBIO_DEVICE_AUTO = 255
};

enum { NBIO_PURPOSE_VERIFY = 6 };

/* The version this SDK reports. */
enum { NBIO_VERSION_MAJOR = 5, NBIO_VERSION_MINOR = 0 };

/* The longest a capture may wait for a finger, in milliseconds: readers stop a
 * capture that runs longer (libfprint guards them against overheating after
 * about three minutes), so longer time-outs, and time-outs of 0 or below, are
 * cut to this and end as NBIO_ERROR_CAPTURE_TIMEOUT. */
enum { NBIO_CAPTURE_TIMEOUT_MAX_MS = 170000 };

/* Image size every capture delivers. */
enum { NBIO_IMAGE_WIDTH = 248, NBIO_IMAGE_HEIGHT = 292 };

typedef struct nbio_version {
    uint32_t major;
    uint32_t minor;
} nbio_version_t;

/* Capture options. length must be sizeof(nbio_window_option_t). */
typedef struct nbio_window_option {
    uint32_t length;
    uint32_t windowStyle; /* 1 = capture without a window (there is none here) */
    void *parentWindow;
    void (*progress)(uint32_t stage, void *userData);
    void *progressUserData;
    uint32_t reserved[8];
} nbio_window_option_t;

enum { NBIO_EXPORT_FORM_HANDLE = 2 };

/* Image export input: form 2 = data points to an nbio_record_handle_t. */
typedef struct nbio_export_input {
    uint8_t form;
    const void *data;
} nbio_export_input_t;

/* One image sample: pixels are width x height bytes, rows top to bottom. */
typedef struct nbio_image_sample {
    uint32_t sampleIndex;
    uint8_t *pixels;
} nbio_image_sample_t;

/* The samples of one finger. */
typedef struct nbio_finger_images {
    uint8_t fingerId;
    uint32_t sampleCount;
    nbio_image_sample_t *samples;
} nbio_finger_images_t;

/* Image export result: result -> fingers[0] -> samples[0] -> pixels. */
typedef struct nbio_export_image {
    uint32_t length;     /* sizeof(nbio_export_image_t) */
    uint32_t imageDepth; /* bits per pixel: 8 */
    uint32_t imageWidth;
    uint32_t imageHeight;
    uint32_t fingerCount;
    nbio_finger_images_t *fingers;
} nbio_export_image_t;

SCANNER_SDK_API nbio_status_t NBioAPI_Init(nbio_handle_t *handle);
SCANNER_SDK_API nbio_status_t NBioAPI_Terminate(nbio_handle_t handle);
SCANNER_SDK_API nbio_status_t NBioAPI_GetVersion(nbio_handle_t handle, nbio_version_t *version);
SCANNER_SDK_API nbio_status_t NBioAPI_OpenDevice(nbio_handle_t handle, nbio_device_id_t deviceId);
SCANNER_SDK_API nbio_status_t NBioAPI_CloseDevice(nbio_handle_t handle, nbio_device_id_t deviceId);
/* The identifier of the device really open (2 or 4), NBIO_DEVICE_NONE if none. */
SCANNER_SDK_API nbio_device_id_t NBioAPI_GetOpenedDeviceID(nbio_handle_t handle);
/* Blocks until a finger is captured (NBIO_OK), timeoutMs passes
 * (NBIO_ERROR_CAPTURE_TIMEOUT; <= 0 or above NBIO_CAPTURE_TIMEOUT_MAX_MS means
 * that maximum) or the capture is cancelled (NBIO_ERROR_USER_CANCEL). A reader
 * asking for another try (finger too short, ...) is reported as
 * NBIO_EVENT_RETRY and the capture goes on within the same time-out. Any other
 * failure of the reader is NBIO_ERROR_FUNCTION_FAIL, its reason reported as
 * NBIO_EVENT_CAPTURE_FAILED. Writes both record handles on success only. */
SCANNER_SDK_API nbio_status_t NBioAPI_Capture(nbio_handle_t handle, uint8_t purpose,
                                              nbio_record_handle_t *processed, int32_t timeoutMs,
                                              nbio_record_handle_t *audit,
                                              const nbio_window_option_t *option);
SCANNER_SDK_API nbio_status_t NBioAPI_NBioBSPToImage(nbio_handle_t handle,
                                                     const nbio_export_input_t *input,
                                                     nbio_export_image_t *result);
SCANNER_SDK_API nbio_status_t NBioAPI_FreeFIRHandle(nbio_handle_t handle, nbio_record_handle_t record);
/* Ends a running capture of the session with NBIO_ERROR_USER_CANCEL; safe to
 * call from any thread, also from the event callback and from a source
 * dispatched on the capture's main context while it waits. The cancel is
 * carried out on the capture's main context. Without a running capture it does
 * nothing: a program that must not miss a cancel requested just before the
 * capture starts cancels again on NBIO_EVENT_CAPTURE_STARTED. */
SCANNER_SDK_API nbio_status_t NBioAPI_CancelCapture(nbio_handle_t handle);

/* Events, for programs that show what the scanner does (which device is in
 * use, what the reader asks of the user) or cancel captures:
 *   NBIO_EVENT_DEVICE_OPENED    text names the device opened: 'reader "NAME"
 *                               (driver DRIVER)' or 'simulated scanner (images
 *                               from FOLDER)'
 *   NBIO_EVENT_DEVICE_REFUSED   an opening failed; text says why, naming each
 *                               reader and its reason
 *   NBIO_EVENT_CAPTURE_STARTED  a capture runs; from now until
 *                               NBIO_EVENT_CAPTURE_ENDED, NBioAPI_CancelCapture
 *                               of the session ends it (text empty)
 *   NBIO_EVENT_RETRY            the reader asks for the finger again; text is
 *                               the reason ("too short", "not centred", "not
 *                               read", "lift the finger first"); the capture
 *                               goes on
 *   NBIO_EVENT_CAPTURE_FAILED   the reader failed; text names it and the reason
 *   NBIO_EVENT_CAPTURE_ENDED    the capture is over, whatever its status
 *                               (text empty)
 */
enum {
    NBIO_EVENT_DEVICE_OPENED = 1,
    NBIO_EVENT_DEVICE_REFUSED = 2,
    NBIO_EVENT_CAPTURE_STARTED = 3,
    NBIO_EVENT_RETRY = 4,
    NBIO_EVENT_CAPTURE_FAILED = 5,
    NBIO_EVENT_CAPTURE_ENDED = 6
};

/* text is zero-terminated and valid during the call only. */
typedef void (*nbio_event_callback_t)(nbio_handle_t handle, uint32_t event, const char *text, void *userData);

/* One callback for the whole process (null: none); it replaces the previous
 * one. It is called on the thread of the SDK call that the event belongs to,
 * outside the SDK's locks, so it may call NBioAPI_CancelCapture; it must not
 * call other functions of the session. A call already running when the
 * callback is replaced may still report to the previous one. */
SCANNER_SDK_API void NBioAPI_SetEventCallback(nbio_event_callback_t callback, void *userData);

#ifdef __cplusplus
}
#endif

#endif /* SCANNER_SDK_H */
