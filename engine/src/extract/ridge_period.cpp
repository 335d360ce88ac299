#include "extract/ridge_period.h"

namespace brellin {

double estimateRidgePeriods(int32_t, int32_t, std::span<const uint8_t>, std::span<const uint8_t>,
                            std::span<uint8_t>) {
    return 0.0;
}

}  // namespace brellin
