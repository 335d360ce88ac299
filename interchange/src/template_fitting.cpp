/*
 * Reads an engine template's header and minutia entries, and trims a record view's candidate
 * minutiae to a template's limit. readTemplate checks three things before it decodes any minutia:
 * the limit byte must be one of the two template forms, the count must not exceed that limit, and
 * the entries must fit in the bytes. The first check that fails returns kBadTemplate with no
 * minutiae. fitToLimit ranks candidates for removal only when they outnumber the limit, then
 * returns the rest ordered by x.
 */
#include <algorithm>
#include <numeric>
#include <string>

#include "engine_template.h"

namespace brellin::records {

TemplateContents readTemplate(std::span<const uint8_t> engineTemplate) {
    TemplateContents contents;
    if (engineTemplate.size() < kTemplateHeaderSize) {
        contents.outcome = {kBadTemplate, "the template holds " + std::to_string(engineTemplate.size()) +
                                              " bytes, fewer than its 32-byte header"};
        return contents;
    }
    const int32_t limit = engineTemplate[kMinutiaLimitOffset];
    const int32_t count = engineTemplate[kMinutiaCountOffset];
    if (limit != minutiaLimitFor(400) && limit != minutiaLimitFor(600)) {
        contents.outcome = {kBadTemplate, "minutiae limit " + std::to_string(limit) +
                                              " is neither the 400-byte (80) nor the 600-byte (140) form"};
        return contents;
    }
    if (count > limit) {
        contents.outcome = {kBadTemplate, std::to_string(count) + " minutiae exceed the limit " + std::to_string(limit)};
        return contents;
    }
    // The length is checked against the count rather than the form, so a template cut after its
    // last used entry is accepted while one short of any used entry is refused.
    const std::size_t needed = kTemplateHeaderSize + static_cast<std::size_t>(count) * kMinutiaEntrySize;
    if (engineTemplate.size() < needed) {
        contents.outcome = {kBadTemplate, "the template's " + std::to_string(count) + " minutiae need " +
                                              std::to_string(needed) + " bytes, it holds " +
                                              std::to_string(engineTemplate.size())};
        return contents;
    }
    // The centre is stored low byte first, unlike the big-endian record fields.
    contents.centreX = engineTemplate[kCentreXOffset] | (engineTemplate[kCentreXOffset + 1] << 8);
    contents.centreY = engineTemplate[kCentreYOffset] | (engineTemplate[kCentreYOffset + 1] << 8);
    contents.imageQuality = engineTemplate[kImageQualityOffset];
    contents.minutiae.reserve(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        contents.minutiae.push_back(decodeMinutia(engineTemplate.data() + kTemplateHeaderSize +
                                                  static_cast<std::size_t>(k) * kMinutiaEntrySize));
    }
    return contents;
}

std::vector<Minutia> fitToLimit(std::span<const Candidate> candidates, std::size_t limit) {
    const std::size_t n = candidates.size();
    std::vector<bool> removed(n, false);
    // At or below the limit nothing is removed, and the distances and the ranking sort are
    // skipped.
    if (n > limit) {
        // Distances from the centre of mass, scaled by n so that they stay exact:
        // (n x - sum x)^2 + (n y - sum y)^2.
        int64_t sumX = 0, sumY = 0;
        for (const Candidate& c : candidates) {
            sumX += c.minutia.x;
            sumY += c.minutia.y;
        }
        std::vector<int64_t> distance(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Worked example with n = 3 and x = 10, 20, 60: the sum is 90, so n x - sum gives -60,
            // -30 and 90. These are three times the offsets from the mean 30, so no fractional
            // mean is needed.
            const int64_t dx = static_cast<int64_t>(n) * candidates[i].minutia.x - sumX;
            const int64_t dy = static_cast<int64_t>(n) * candidates[i].minutia.y - sumY;
            distance[i] = dx * dx + dy * dy;
        }
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // First to go first; the last tie falls to the later record entry.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const Candidate& ca = candidates[a];
            const Candidate& cb = candidates[b];
            // A lower quality goes first, a greater distance next, and a ridge ending before a
            // bifurcation. A larger record angle comes after that, and the higher index breaks the
            // last tie. The comparator is a strict total order, so the unstable std::sort still
            // gives one ranking.
            if (ca.quality != cb.quality) return ca.quality < cb.quality;
            if (distance[a] != distance[b]) return distance[a] > distance[b];
            if (ca.minutia.ending != cb.minutia.ending) return ca.minutia.ending;
            if (ca.recordAngle != cb.recordAngle) return ca.recordAngle > cb.recordAngle;
            return a > b;
        });
        // The first n - limit ranked candidates are marked removed; for example, 100 candidates
        // against limit 80 lose 20.
        for (std::size_t i = 0; i < n - limit; ++i) {
            removed[order[i]] = true;
        }
    }
    std::vector<Minutia> kept;
    kept.reserve(std::min(n, limit));
    for (std::size_t i = 0; i < n; ++i) {
        if (!removed[i]) kept.push_back(candidates[i].minutia);
    }
    // The stable sort keeps equal x in the candidates' order, as the header promises.
    std::stable_sort(kept.begin(), kept.end(), [](const Minutia& a, const Minutia& b) { return a.x > b.x; });
    return kept;
}

}  // namespace brellin::records
