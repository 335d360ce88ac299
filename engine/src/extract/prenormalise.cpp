#include "extract/prenormalise.h"

namespace brellin {

void preNormalise(int32_t, int32_t, std::span<uint8_t>) {}

}  // namespace brellin
