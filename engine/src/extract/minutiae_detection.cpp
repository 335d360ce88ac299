#include "extract/minutiae_detection.h"

namespace brellin {

void detectMinutiae(int32_t, int32_t, int32_t, int32_t, std::span<uint8_t>,
                    std::span<const uint8_t>) {}

}  // namespace brellin
