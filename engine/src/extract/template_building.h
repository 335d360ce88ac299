// Minutiae selection and template building from the labelled skeleton:
// candidate collection with the background, orientation and crowding
// tests, selection of the ones nearest the centre, order by x, encoding.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "session.h"
#include "template.h"

namespace brellin {

inline constexpr int32_t kCandidateCapacity = 200;

// Candidates in order of acceptance, with their squared centre distances.
struct MinutiaCandidates {
    std::array<Minutia, kCandidateCapacity> minutiae{};
    std::array<int32_t, kCandidateCapacity> distances{};
    int32_t count = 0;

    std::span<const Minutia> view() const {
        return {minutiae.data(), static_cast<std::size_t>(count)};
    }
};

// Fills the template work record (templateSize bytes, zeroed by the caller).
// The skeleton's temporary marks are removed before returning.
void buildTemplate(const EngineSession& session, std::span<uint8_t> labelledSkeleton,
                   std::span<const uint8_t> directionClasses, std::span<uint8_t> workRecord);

// Scans the skeleton for endings and bifurcations 9 pixels inside the
// padded image and keeps those that pass the tests, at most 200.
void collectCandidates(const EngineSession& session, std::span<uint8_t> labelledSkeleton,
                       std::span<const uint8_t> directionClasses, MinutiaCandidates& candidates);

// Sorts by squared distance (nearest first), keeps at most `limit`, then
// sorts by x (largest first); both with the same Shell sort, which leaves
// equal keys where it finds them.
void selectCandidates(MinutiaCandidates& candidates, int32_t limit);

}  // namespace brellin
