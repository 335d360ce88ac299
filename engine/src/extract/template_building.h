// Minutiae selection and template building from the labelled skeleton.
#pragma once

#include <cstdint>
#include <span>

#include "session.h"

namespace brellin {

// Fills the template work record (templateSize bytes, zeroed by the caller).
// The skeleton's temporary marks are removed before returning.
void buildTemplate(const EngineSession& session, std::span<uint8_t> labelledSkeleton,
                   std::span<const uint8_t> directionClasses, std::span<uint8_t> workRecord);

}  // namespace brellin
