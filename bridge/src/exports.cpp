// The exported C interface and the library's process-wide state.
#include "kestrom.h"

#include <cstdlib>
#include <string>

#include "brellin.h"
#include "card_images.h"
#include "card_match.h"
#include "device.h"
#include "status_text.h"

namespace {

// The scanner session of the process.
kestrom::ScannerSession g_scanner;
// The text of the last unknown status that Finger_Error handed out on this
// thread: each thread has its own, so another thread's call never changes it.
thread_local std::string t_unknownStatusText;

} // namespace

extern "C" {

KESTROM_API int32_t KESTROM_CALL Finger_OpenDevice(void) {
    return g_scanner.open(kestrom::parseDeviceChoice(std::getenv(kestrom::kDeviceChoiceVariable)));
}

KESTROM_API int32_t KESTROM_CALL Finger_CloseDevice(void) {
    return g_scanner.close();
}

KESTROM_API int32_t KESTROM_CALL Finger_Scan(uint8_t *image, int32_t timeout) {
    return g_scanner.scan(image, timeout);
}

KESTROM_API const char *KESTROM_CALL Finger_Error(int32_t status) {
    return kestrom::statusText(status, t_unknownStatusText);
}

KESTROM_API int32_t KESTROM_CALL Finger_Match(const uint8_t *live, const uint8_t *card, int32_t cardType,
                                 int32_t *score) {
    return kestrom::matchCard(live, card, cardType, score, &CompareLiveFPwithIDCardFP600);
}

KESTROM_API void KESTROM_CALL GetFinger8BitFromID24Bit300Dpi(const uint8_t *raster, uint8_t *target,
                                                int32_t width, int32_t height, int32_t layout) {
    kestrom::cutCardWindow(raster, target, width, height, layout);
}

KESTROM_API void KESTROM_CALL Convert24BmpToRaw(const char *fileName, uint8_t *target) {
    kestrom::convert24BmpToRaw(fileName, target);
}

} // extern "C"
