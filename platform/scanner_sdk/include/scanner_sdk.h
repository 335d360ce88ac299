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
 *                              KESTROM_SCANNER_IMAGES, else the shipped samples)
 *   NBIO_DEVICE_READER (4)     a real reader through libfprint; opening it
 *                              fails when none is attached
 *   NBIO_DEVICE_AUTO (255)     a real reader when present, else the simulated
 *                              scanner
 *
 * Records: a capture creates two records and hands out their handles. The
 * first (processed) record carries no data; the second (audit) record holds
 * the captured image, which NBioAPI_NBioBSPToImage exports. Exported image
 * data belongs to the record it came from and stays valid until that record is
 * freed or the session terminated. NBioAPI_Terminate frees every record and
 * closes every device of the session.
 *
 * A session is used from one thread at a time; only NBioAPI_CancelCapture may
 * be called from another thread while a capture runs. Real readers are driven
 * through libfprint on the calling thread's GLib main context (the global
 * default one unless the caller pushed another), which is iterated while the
 * SDK waits for the reader.
 */
#ifndef SCANNER_SDK_H
#define SCANNER_SDK_H

#include <stdint.h>

#if defined(SCANNER_SDK_BUILDING)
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
/* Blocks until a finger is captured, timeoutMs passes (<= 0: no limit) or the
 * capture is cancelled. Writes both record handles on success only. */
SCANNER_SDK_API nbio_status_t NBioAPI_Capture(nbio_handle_t handle, uint8_t purpose,
                                              nbio_record_handle_t *processed, int32_t timeoutMs,
                                              nbio_record_handle_t *audit,
                                              const nbio_window_option_t *option);
SCANNER_SDK_API nbio_status_t NBioAPI_NBioBSPToImage(nbio_handle_t handle,
                                                     const nbio_export_input_t *input,
                                                     nbio_export_image_t *result);
SCANNER_SDK_API nbio_status_t NBioAPI_FreeFIRHandle(nbio_handle_t handle, nbio_record_handle_t record);
/* Ends a running capture of the session with NBIO_ERROR_USER_CANCEL; safe to
 * call from another thread. Without a running capture it does nothing. */
SCANNER_SDK_API nbio_status_t NBioAPI_CancelCapture(nbio_handle_t handle);

#ifdef __cplusplus
}
#endif

#endif /* SCANNER_SDK_H */
