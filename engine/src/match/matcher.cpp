#include "match/matcher.h"

#include <algorithm>
#include <memory>

#include "match/candidate_pairs.h"
#include "match/neighbour_support.h"
#include "match/neighbourhoods.h"
#include "match/pair_filters.h"
#include "match/propagation.h"
#include "match/relations.h"
#include "match/score.h"
#include "match/seed_pair.h"
#include "match/template_decoding.h"
#include "match/x_index.h"
#include "fp_environment.h"
#include "template.h"

namespace brellin {
namespace {

uint8_t minutiaCountOf(std::span<const uint8_t> record) {
    return record.size() > kMinutiaCountOffset ? record[kMinutiaCountOffset] : 0;
}

// Decodes one template and, when that succeeds, builds its position index
// and neighbourhoods. Nothing here depends on the template's role, so a
// template compared both ways is prepared once.
struct PreparedTemplate {
    int32_t decodeStatus = kMatchOk;
    int32_t probeStatus = kMatchOk;  // status of matchOneWay's probe checks
    int32_t otherStatus = kMatchOk;  // status of its checks on the other template
};

PreparedTemplate prepareTemplate(std::span<const uint8_t> record, MatchWorkspace& work, std::size_t s) {
    MatchSide& side = work.sides[s];
    XIndex& index = work.xIndex[s];
    PreparedTemplate prepared;
    const uint8_t count = minutiaCountOf(record);
    if (count < 4) {
        // matchOneWay does not decode such a template at all; a buffer too
        // short to hold the count is malformed rather than small.
        prepared.probeStatus = kMatchBadProbe;
        prepared.otherStatus = record.size() > kMinutiaCountOffset ? kMatchOtherTooFew : kMatchTruncatedTemplate;
        return prepared;
    }
    clearNodes(side.nodes, count);
    prepared.decodeStatus = decodeTemplate(record, side.header, side.nodes);
    prepared.probeStatus = count < 8 || prepared.decodeStatus != kMatchOk ? kMatchBadProbe : kMatchOk;
    prepared.otherStatus = prepared.decodeStatus;
    if (prepared.decodeStatus == kMatchOk) {
        buildXIndex(side.header, side.nodes, index);
        work.slotLists.clear();
        buildNeighbourhoodsAndRelations(side, index, &work.slotLists);
        indexSlotLists(side, work.slotLists, work.slotStaging);
    }
    return prepared;
}

// Steps 8 to 16 of a one-way comparison on prepared templates.
MatchResult compareSides(const MatcherTables& tables, const MatchSide& probe, const MatchSide& other,
                         const XIndex& otherIndex, PairLists& pairs) {
    MatchResult result;
    const int32_t probeCount = probe.count();
    // Only the counts and states: candidates are written whole when added.
    for (int32_t i = 0; i < probeCount; ++i) {
        pairs[static_cast<std::size_t>(i)].count = 0;
        pairs[static_cast<std::size_t>(i)].state = 0;
    }
    findCandidatePairs(tables, probe, other, otherIndex, pairs);

    const SeedPair seed = findSeedPair(tables, probe, other, pairs);
    if (!seed.found()) {
        result.status = kMatchNoMatch;
        return result;
    }
    swapScores(pairs, probeCount);
    pruneAgainstSeed(tables, probe, other, seed, tables.settings.seedRotationTolerance, pairs);
    rankCandidates(pairs, probeCount, tables.settings.minCandidateScore);
    resolveSharedPartners(pairs, probeCount);

    checkNeighbourSupport(tables, probe, other, pairs);
    ConsistentPairs consistent;
    removeInconsistentPairs(tables, probe, other, pairs, nullptr, &consistent);
    propagatePairs(tables, probe, other, pairs);
    removeInconsistentPairs(tables, probe, other, pairs, &consistent);

    filterPairs(pairs, probeCount, tables.settings.minSupport);
    if (dropIsolatedPairs(probe, pairs) < 4) {
        result.status = kMatchNoMatch;
        return result;
    }
    const ScoreResult scored = computeScore(pairs, probeCount);
    result.score = scored.score;
    result.pairCount = scored.pairCount;
    return result;
}

// The one-way comparison with the probe in side p and the other in side o.
MatchResult oneWay(const MatcherTables& tables, MatchWorkspace& work, const PreparedTemplate& probe,
                   std::size_t p, const PreparedTemplate& other, std::size_t o) {
    MatchResult result;
    if (probe.probeStatus != kMatchOk) {
        result.status = probe.probeStatus;
        return result;
    }
    if (other.otherStatus != kMatchOk) {
        result.status = other.otherStatus;
        return result;
    }
    return compareSides(tables, work.sides[p], work.sides[o], work.xIndex[o], work.pairs);
}

}  // namespace

MatchResult matchOneWay(MatchWorkspace& work, std::span<const uint8_t> probe,
                        std::span<const uint8_t> other) {
    const DefaultFloatingPoint environment;
    if (initMatcher() != 0) {
        return MatchResult{kMatchTableCheckFailed, 0, 0};
    }
    const PreparedTemplate p = prepareTemplate(probe, work, 0);
    if (p.probeStatus != kMatchOk) {
        return MatchResult{p.probeStatus, 0, 0};
    }
    const PreparedTemplate o = prepareTemplate(other, work, 1);
    return oneWay(matcherTables(), work, p, 0, o, 1);
}

MatchResult matchOneWay(std::span<const uint8_t> probe, std::span<const uint8_t> other) {
    const auto work = std::make_unique_for_overwrite<MatchWorkspace>();
    return matchOneWay(*work, probe, other);
}

MatchResult matchTemplates(MatchWorkspace& work, std::span<const uint8_t> first,
                           std::span<const uint8_t> second) {
    const DefaultFloatingPoint environment;
    if (initMatcher() != 0) {
        return MatchResult{kMatchTableCheckFailed, 0, 0};
    }
    const MatcherTables& tables = matcherTables();
    const PreparedTemplate a = prepareTemplate(first, work, 0);
    const PreparedTemplate b = prepareTemplate(second, work, 1);
    // The second way (second as probe) gives the status and pair count; the
    // first way only its score, when that is strictly larger. Scores end at
    // 9999, so after a second way of 9999 the first cannot change anything.
    MatchResult result = oneWay(tables, work, b, 1, a, 0);
    if (result.score >= kMaxRawScore) {
        return result;
    }
    const MatchResult forward = oneWay(tables, work, a, 0, b, 1);
    if (forward.score > result.score) {
        result.score = forward.score;
    }
    return result;
}

MatchResult matchTemplates(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    const auto work = std::make_unique_for_overwrite<MatchWorkspace>();
    return matchTemplates(*work, first, second);
}

}  // namespace brellin
