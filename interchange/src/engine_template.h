// The engine template as the interchange sees it: checked header, entries,
// and a template built from minutiae in the matcher's order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "records.h"
#include "template.h"

namespace brellin::records {

struct TemplateContents {
    Outcome outcome;
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t imageQuality = 0;
    std::vector<Minutia> minutiae;
};

// Header and entries of an engine template of any length that holds them
// (the minutiae limit 80 or 140; the 256-byte form is refused).
TemplateContents readTemplate(std::span<const uint8_t> engineTemplate);

// A minutia of a record view on its way into a template: position and
// direction already in the engine's units, quality and angle as recorded
// (for the removal rule).
struct Candidate {
    Minutia minutia;
    uint8_t quality = 0;
    uint8_t recordAngle = 0;
};

// At most limit candidates by the standard's removal rule (lowest quality,
// then farthest from the centre of mass of all candidates, then ridge
// endings, then the largest record angle go first), then ordered by x,
// largest first, equal x in the candidates' order.
std::vector<Minutia> fitToLimit(std::span<const Candidate> candidates, std::size_t limit);

}  // namespace brellin::records
