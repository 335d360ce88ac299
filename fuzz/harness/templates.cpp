// The template decoder and matchTemplates on arbitrary bytes of every
// length. Each template lives in a buffer of exactly its length, so a read
// past its end is caught. A comparison in a workspace left over from earlier
// inputs must give what one in a fresh workspace gives.
#include <memory>
#include <vector>

#include "harness.h"
#include "match/matcher.h"
#include "match/template_decoding.h"

namespace fcc::fuzz {

namespace {

constexpr std::string_view kTarget = "templates";

bool sameResult(const brellin::MatchResult& a, const brellin::MatchResult& b) {
    return a.status == b.status && a.score == b.score && a.pairCount == b.pairCount;
}

void checkResult(const brellin::MatchResult& result) {
    if (result.score < 0 || result.score > 9999) {
        contractBroken(kTarget, "raw score out of range");
    }
    if (result.status != 0 && result.pairCount < 0) {
        contractBroken(kTarget, "negative pair count");
    }
}

}  // namespace

void fuzzTemplates(Input input) {
    InputReader reader(input);
    const uint16_t split = reader.u16();
    const Input rest = reader.rest();
    const std::size_t firstLength = rest.empty() ? 0 : split % (rest.size() + 1);
    const std::vector<uint8_t> first(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(firstLength));
    const std::vector<uint8_t> second(rest.begin() + static_cast<std::ptrdiff_t>(firstLength), rest.end());

    auto nodes = std::make_unique<brellin::MatchNodes>();
    brellin::DecodedHeader header;
    const int32_t decoded = brellin::decodeTemplate(first, header, *nodes);
    if (decoded == 0 && (header.minutiaCount < 8 || header.minutiaCount > 140)) {
        contractBroken(kTarget, "decoded a minutia count outside 8..140");
    }

    static const auto work = std::make_unique<brellin::MatchWorkspace>();
    const brellin::MatchResult fresh = brellin::matchTemplates(first, second);
    checkResult(fresh);
    const brellin::MatchResult reused = brellin::matchTemplates(*work, first, second);
    if (!sameResult(fresh, reused)) {
        contractBroken(kTarget, "a reused workspace changed the result");
    }
}

}  // namespace fcc::fuzz
