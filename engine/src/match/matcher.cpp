#include "match/matcher.h"

namespace brellin {

MatchResult matchTemplates(std::span<const uint8_t>, std::span<const uint8_t>) {
    return MatchResult{1, 0, 0};
}

}  // namespace brellin
