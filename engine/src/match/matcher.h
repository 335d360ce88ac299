// The minutia matcher: compares two templates both ways and returns the
// larger raw score (0..9999).
#pragma once

#include <cstdint>
#include <span>

namespace brellin {

struct MatchResult {
    int32_t status = 0;     // 0 on success, else a matcher status
    int32_t score = 0;      // raw score 0..9999
    int32_t pairCount = 0;  // matched minutia pairs
};

// Templates are outside input: any bytes of any length give a status, never
// a read outside the spans. Re-entrant: may run on several threads at once.
MatchResult matchTemplates(std::span<const uint8_t> first, std::span<const uint8_t> second);

}  // namespace brellin
