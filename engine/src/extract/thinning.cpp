#include "extract/thinning.h"

namespace brellin {

void thinRidges(int32_t, int32_t, std::span<uint8_t>) {}
void pruneSkeleton(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, std::span<uint8_t>) {}

}  // namespace brellin
