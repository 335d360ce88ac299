// The exported C interface and the library's process-wide state.
#include "kestrom.h"

#include <string>

#include "brellin.h"
#include "card_images.h"
#include "card_match.h"
#include "device.h"
#include "status_text.h"

namespace {

// The SDK session of the process; 0 = none open.
nbio_handle_t g_sdkHandle = 0;
// The text of the last unknown status that Finger_Error handed out on this
// thread: each thread has its own, so another thread's call never changes it.
thread_local std::string t_unknownStatusText;

} // namespace

extern "C" {

KESTROM_API int32_t Finger_OpenDevice(void) {
    return kestrom::openDevice(g_sdkHandle);
}

KESTROM_API int32_t Finger_CloseDevice(void) {
    return kestrom::closeDevice(g_sdkHandle);
}

KESTROM_API int32_t Finger_Scan(uint8_t *image, int32_t timeout) {
    return kestrom::scanImage(g_sdkHandle, image, timeout);
}

KESTROM_API const char *Finger_Error(int32_t status) {
    return kestrom::statusText(status, t_unknownStatusText);
}

KESTROM_API int32_t Finger_Match(const uint8_t *live, const uint8_t *card, int32_t cardType,
                                 int32_t *score) {
    return kestrom::matchCard(live, card, cardType, score, &CompareLiveFPwithIDCardFP600);
}

KESTROM_API void GetFinger8BitFromID24Bit300Dpi(const uint8_t *raster, uint8_t *target,
                                                int32_t width, int32_t height, int32_t layout) {
    kestrom::cutCardWindow(raster, target, width, height, layout);
}

KESTROM_API void Convert24BmpToRaw(const char *fileName, uint8_t *target) {
    kestrom::convert24BmpToRaw(fileName, target);
}

} // extern "C"
