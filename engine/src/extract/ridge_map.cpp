#include "extract/ridge_map.h"

namespace brellin {

void makeRidgeMap(int32_t, int32_t, std::span<uint8_t>, std::span<const uint8_t>,
                  std::span<const uint8_t>) {}

}  // namespace brellin
