// Test helpers: templates built from minutia lists, and synthetic
// fingerprints (random but reproducible minutiae) with transformed copies.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "match/candidate_pairs.h"
#include "match/match_records.h"
#include "match/neighbourhoods.h"
#include "match/relations.h"
#include "match/template_decoding.h"
#include "match/x_index.h"
#include "template.h"

namespace brellin::testing {

inline constexpr int32_t kLiveCentreX = 124;
inline constexpr int32_t kLiveCentreY = 146;

inline std::vector<uint8_t> makeTemplate(std::vector<Minutia> minutiae, int32_t centreX = kLiveCentreX,
                                         int32_t centreY = kLiveCentreY, int32_t size = 600) {
    std::vector<uint8_t> record(static_cast<std::size_t>(size), 0);
    encodeTemplate(record, size, centreX, centreY, minutiae);
    return record;
}

// Template order: largest x first, equal x keep their order.
inline void sortForTemplate(std::vector<Minutia>& minutiae) {
    std::stable_sort(minutiae.begin(), minutiae.end(),
                     [](const Minutia& a, const Minutia& b) { return a.x > b.x; });
}

// Count minutiae spread over a live-sized image, at least 12 pixels apart.
inline std::vector<Minutia> syntheticFinger(uint32_t seed, int32_t count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> xs(-105, 105);
    std::uniform_int_distribution<int32_t> ys(-130, 130);
    std::uniform_int_distribution<int32_t> dirs(0, 127);
    std::vector<Minutia> out;
    while (static_cast<int32_t>(out.size()) < count) {
        const Minutia m{xs(rng), ys(rng), dirs(rng), (rng() & 1U) != 0};
        const bool crowded = std::any_of(out.begin(), out.end(), [&m](const Minutia& o) {
            return (o.x - m.x) * (o.x - m.x) + (o.y - m.y) * (o.y - m.y) < 144;
        });
        if (!crowded) {
            out.push_back(m);
        }
    }
    sortForTemplate(out);
    return out;
}

// Rotates by turn128 units (of 128 per turn) about the centre, then shifts;
// minutiae that leave the live image are dropped.
inline std::vector<Minutia> transformed(const std::vector<Minutia>& in, int32_t turn128, int32_t shiftX,
                                        int32_t shiftY) {
    const double angle = turn128 * 2.0 * 3.14159265358979323846 / 128.0;
    std::vector<Minutia> out;
    for (const Minutia& m : in) {
        const double x = m.x * std::cos(angle) - m.y * std::sin(angle) + shiftX;
        const double y = m.x * std::sin(angle) + m.y * std::cos(angle) + shiftY;
        Minutia t{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y)),
                  ((m.direction + turn128) % 128 + 128) % 128, m.ending};
        if (std::abs(t.x) < kLiveCentreX && std::abs(t.y) < kLiveCentreY) {
            out.push_back(t);
        }
    }
    sortForTemplate(out);
    return out;
}

// A decoded template with its position index, neighbourhoods and
// relations, as the matcher prepares it.
struct PreparedSide {
    MatchSide side;
    XIndex index;
};

inline std::unique_ptr<PreparedSide> prepareSide(const std::vector<Minutia>& minutiae,
                                                 int32_t centreX = kLiveCentreX,
                                                 int32_t centreY = kLiveCentreY) {
    auto out = std::make_unique<PreparedSide>();
    const auto record = makeTemplate(minutiae, centreX, centreY);
    clearNodes(out->side.nodes);
    if (decodeTemplate(record, out->side.header, out->side.nodes) != 0) {
        return nullptr;
    }
    buildXIndex(out->side.header, out->side.nodes, out->index);
    buildNeighbourhoods(out->side.header, out->side.nodes, out->index);
    buildRelations(out->side);
    indexSlotsByDistance(out->side);
    return out;
}

}  // namespace brellin::testing
