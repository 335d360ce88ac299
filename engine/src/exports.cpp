// The five C exports over the internal engine API.
#include "brellin.h"

extern "C" {

BRELLIN_API int32_t Compare3FP(const uint8_t*, const uint8_t*, int32_t, int32_t, const uint8_t*,
                               int32_t, int32_t, int32_t*, int32_t*, int32_t*) {
    return BRELLIN_LIVE_FAILED;
}
BRELLIN_API int32_t Compare3FP2(const uint8_t*, const uint8_t*, int32_t, int32_t, const uint8_t*,
                                int32_t, int32_t, int32_t*, int32_t*, int32_t*) {
    return BRELLIN_LIVE_FAILED;
}
BRELLIN_API int32_t CompareLiveFPwithIDCardFP(const uint8_t*, const uint8_t*, int32_t, int32_t,
                                              int32_t*) {
    return BRELLIN_LIVE_FAILED;
}
BRELLIN_API int32_t CompareLiveFPwithIDCardFP2(const uint8_t*, const uint8_t*, int32_t, int32_t,
                                               int32_t*) {
    return BRELLIN_LIVE_FAILED;
}
BRELLIN_API int32_t CompareLiveFPwithIDCardFP600(const uint8_t*, const uint8_t*, int32_t, int32_t,
                                                 int32_t, int32_t, int32_t*) {
    return BRELLIN_LIVE_FAILED;
}

}  // extern "C"
