#include "match/matcher.h"

#include <memory>

#include "match/candidate_pairs.h"
#include "match/neighbour_support.h"
#include "match/neighbourhoods.h"
#include "match/pair_filters.h"
#include "match/propagation.h"
#include "match/score.h"
#include "match/seed_pair.h"
#include "match/template_decoding.h"
#include "match/x_index.h"
#include "template.h"

namespace brellin {
namespace {

uint8_t minutiaCountOf(std::span<const uint8_t> record) {
    return record.size() > kMinutiaCountOffset ? record[kMinutiaCountOffset] : 0;
}

}  // namespace

MatchResult matchOneWay(MatchWorkspace& work, std::span<const uint8_t> probe,
                        std::span<const uint8_t> other) {
    MatchResult result;
    if (initMatcher() != 0) {
        result.status = kMatchTableCheckFailed;
        return result;
    }
    const MatcherTables& tables = matcherTables();

    if (minutiaCountOf(probe) < 8) {
        result.status = kMatchBadProbe;
        return result;
    }
    clearNodes(work.probe.nodes);
    if (decodeTemplate(probe, work.probe.header, work.probe.nodes) != kMatchOk) {
        result.status = kMatchBadProbe;
        return result;
    }
    buildXIndex(work.probe.header, work.probe.nodes, work.xIndex);
    buildNeighbourhoods(work.probe.header, work.probe.nodes, work.xIndex);

    if (minutiaCountOf(other) < 4) {
        // A buffer too short to hold the count at all is malformed rather
        // than small.
        result.status = other.size() > kMinutiaCountOffset ? kMatchOtherTooFew : kMatchTruncatedTemplate;
        return result;
    }
    clearNodes(work.other.nodes);
    const int32_t otherStatus = decodeTemplate(other, work.other.header, work.other.nodes);
    if (otherStatus != kMatchOk) {
        result.status = otherStatus;
        return result;
    }
    buildXIndex(work.other.header, work.other.nodes, work.xIndex);
    buildNeighbourhoods(work.other.header, work.other.nodes, work.xIndex);

    work.pairs.fill(PairList{});
    findCandidatePairs(tables, work.probe, work.other, work.xIndex, work.pairs);

    const SeedPair seed = findSeedPair(tables, work.probe, work.other, work.pairs);
    if (!seed.found()) {
        result.status = kMatchNoMatch;
        return result;
    }
    const int32_t probeCount = work.probe.count();
    swapScores(work.pairs, probeCount);
    pruneAgainstSeed(tables, work.probe, work.other, seed, tables.settings.seedRotationTolerance,
                     work.pairs);
    rankCandidates(work.pairs, probeCount, tables.settings.minCandidateScore);
    resolveSharedPartners(work.pairs, probeCount);

    checkNeighbourSupport(tables, work.probe, work.other, work.pairs);
    removeInconsistentPairs(tables, work.probe, work.other, work.pairs);
    propagatePairs(tables, work.probe, work.other, work.pairs);
    removeInconsistentPairs(tables, work.probe, work.other, work.pairs);

    filterPairs(work.pairs, probeCount, tables.settings.minSupport);
    if (dropIsolatedPairs(work.probe, work.pairs) < 4) {
        result.status = kMatchNoMatch;
        return result;
    }
    const ScoreResult scored = computeScore(work.pairs, probeCount);
    result.score = scored.score;
    result.pairCount = scored.pairCount;
    return result;
}

MatchResult matchOneWay(std::span<const uint8_t> probe, std::span<const uint8_t> other) {
    const auto work = std::make_unique<MatchWorkspace>();
    return matchOneWay(*work, probe, other);
}

MatchResult matchTemplates(MatchWorkspace& work, std::span<const uint8_t> first,
                           std::span<const uint8_t> second) {
    const MatchResult forward = matchOneWay(work, first, second);
    MatchResult result = matchOneWay(work, second, first);
    if (forward.score > result.score) {
        result.score = forward.score;
    }
    return result;
}

MatchResult matchTemplates(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    const auto work = std::make_unique<MatchWorkspace>();
    return matchTemplates(*work, first, second);
}

}  // namespace brellin
