// Recorded results of the matcher on real templates: every comparison of the
// FVC protocol on both sample sets (both orders, 400- and 600-byte
// templates), random pairs, pairs of the two sizes, jittered copies and
// random bytes. Status, score and pair count of each must stay exactly as
// recorded: speed work on the matcher may not change one of them.
//
// The results are folded into one digest, checked against the recorded one.
// With FCC_MATCH_GOLDEN=FILE the results are also compared line by line with
// FILE (or written to it when FCC_MATCH_GOLDEN_RECORD=1), which names the
// comparisons that differ. Skipped when the image sets are absent, and when
// the templates themselves differ from those recorded (the extraction
// changed, not the matcher).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "match/matcher.h"
#include "match_fvc_templates.h"

namespace brellin {
namespace {

using testing::fvcGenuinePairs;
using testing::fvcImpostorPairs;
using testing::kFvcSets;
using testing::loadFvcTemplates;

using Template = std::vector<uint8_t>;

constexpr uint64_t kRecordedTemplateDigest = 0x4ef2443848a0e8a6ULL;
constexpr uint64_t kRecordedResultDigest = 0x4330cc493cda0436ULL;
constexpr std::size_t kRecordedComparisons = 4200;

struct Fnv {
    uint64_t h = 1469598103934665603ULL;
    void add(uint64_t v) {
        for (int b = 0; b < 8; ++b) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 1099511628211ULL;
        }
    }
};

struct Comparisons {
    std::vector<std::string> lines;
    Fnv digest;
    MatchWorkspace work;

    void run(const std::string& label, const Template& a, const Template& b) {
        const MatchResult r = matchTemplates(work, a, b);
        digest.add(static_cast<uint32_t>(r.status));
        digest.add(static_cast<uint32_t>(r.score));
        digest.add(static_cast<uint32_t>(r.pairCount));
        std::ostringstream line;
        line << label << ' ' << r.status << ' ' << r.score << ' ' << r.pairCount;
        lines.push_back(line.str());
    }
};

// A comparison's label, written through a stream: GCC 12 at -O3 warns falsely
// (-Wrestrict) about std::string's operator+ on temporaries.
template <typename... Parts>
std::string label(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// A copy of t with some minutiae moved a few pixels, turned a few steps or
// put onto their neighbour: the outside-input side of the matcher
// (coincident minutiae, x order broken by one or two pixels).
Template jittered(const Template& t, std::mt19937& rng) {
    Template out = t;
    const int32_t count = out.size() > 13 ? out[13] : 0;
    for (int32_t k = 0; k < count; ++k) {
        const std::size_t at = 32 + 4 * static_cast<std::size_t>(k);
        if (at + 4 > out.size()) {
            break;
        }
        const uint32_t pick = rng() % 16;
        if (pick == 0) {
            out[at + 1] = static_cast<uint8_t>(out[at + 1] + rng() % 5 - 2);
        } else if (pick == 1) {
            out[at + 2] = static_cast<uint8_t>(out[at + 2] + rng() % 7 - 3);
        } else if (pick == 2) {
            out[at] = static_cast<uint8_t>(out[at] + 2 * (rng() % 9) - 8);
        } else if (pick == 3 && k + 1 < count) {
            std::copy(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      out.begin() + static_cast<std::ptrdiff_t>(at + 4));
        }
    }
    return out;
}

TEST(MatchRegression, RealTemplatesGiveTheRecordedResults) {
    std::vector<std::vector<Template>> sets;  // [set * 2 + (0: 400, 1: 600)]
    Fnv templateDigest;
    for (const auto& set : kFvcSets) {
        for (const int32_t size : {400, 600}) {
            sets.push_back(loadFvcTemplates(set, size));
            if (sets.back().empty()) {
                GTEST_SKIP() << "FVC images not found in " << FCC_SHARED_DATA_DIR;
            }
            for (const Template& t : sets.back()) {
                for (const uint8_t byte : t) {
                    templateDigest.add(byte);
                }
            }
        }
    }

    Comparisons c;
    std::mt19937 rng(20240611);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::vector<Template>& ts = sets[s];
        for (const auto& [a, b] : fvcGenuinePairs()) {
            c.run(label('s', s, " g ", a, ' ', b), ts[a], ts[b]);
            c.run(label('s', s, " g ", b, ' ', a), ts[b], ts[a]);
        }
        for (const auto& [a, b] : fvcImpostorPairs()) {
            c.run(label('s', s, " i ", a, ' ', b), ts[a], ts[b]);
            c.run(label('s', s, " i ", b, ' ', a), ts[b], ts[a]);
        }
        for (int32_t n = 0; n < 150; ++n) {
            const auto a = static_cast<int32_t>(rng() % ts.size());
            const auto b = static_cast<int32_t>(rng() % ts.size());
            c.run(label('s', s, " r ", a, ' ', b), ts[a], ts[b]);
        }
    }
    // Across sizes and sets.
    for (int32_t n = 0; n < 200; ++n) {
        const std::size_t sa = rng() % sets.size();
        const std::size_t sb = rng() % sets.size();
        const std::size_t a = rng() % sets[sa].size();
        const std::size_t b = rng() % sets[sb].size();
        c.run(label("x ", sa, ':', a, ' ', sb, ':', b), sets[sa][a], sets[sb][b]);
    }
    // A template against jittered copies of itself, of its finger's other
    // impressions and of another finger.
    for (int32_t n = 0; n < 300; ++n) {
        const std::size_t s = rng() % sets.size();
        const std::size_t a = rng() % sets[s].size();
        const std::size_t b = n % 3 == 0 ? a : (n % 3 == 1 ? (a / 8) * 8 + rng() % 8 : rng() % sets[s].size());
        const Template j = jittered(sets[s][b], rng);
        c.run(label('j', n, ' ', s, ':', a), sets[s][a], j);
        c.run(label('J', n, ' ', s, ':', a), j, sets[s][a]);
    }
    // Random bytes behind a plausible header.
    for (int32_t n = 0; n < 100; ++n) {
        Template t(400);
        for (uint8_t& byte : t) {
            byte = static_cast<uint8_t>(rng());
        }
        t[13] = static_cast<uint8_t>(8 + rng() % 80);
        t[14] = static_cast<uint8_t>(100 + rng() % 100);
        t[15] = 0;
        t[16] = static_cast<uint8_t>(100 + rng() % 100);
        t[17] = 0;
        t[19] = 140;
        const std::size_t s = rng() % sets.size();
        const std::size_t a = rng() % sets[s].size();
        c.run(label('b', n), sets[s][a], t);
        c.run(label('B', n), t, sets[s][a]);
    }

    const char* goldenPath = std::getenv("FCC_MATCH_GOLDEN");
    const char* record = std::getenv("FCC_MATCH_GOLDEN_RECORD");
    if (goldenPath != nullptr && record != nullptr && std::string(record) == "1") {
        std::ofstream out(goldenPath);
        for (const std::string& line : c.lines) {
            out << line << '\n';
        }
        std::printf("recorded %zu comparisons; template digest 0x%016llx, result digest 0x%016llx\n",
                    c.lines.size(), static_cast<unsigned long long>(templateDigest.h),
                    static_cast<unsigned long long>(c.digest.h));
        return;
    }
    if (goldenPath != nullptr) {
        std::ifstream in(goldenPath);
        ASSERT_TRUE(in.good()) << "cannot read " << goldenPath;
        std::string line;
        std::size_t at = 0;
        std::size_t differing = 0;
        while (std::getline(in, line) && at < c.lines.size()) {
            if (line != c.lines[at] && ++differing <= 20) {
                ADD_FAILURE() << "recorded: " << line << "\n     now: " << c.lines[at];
            }
            ++at;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(at, c.lines.size());
    }
    if (templateDigest.h != kRecordedTemplateDigest) {
        GTEST_SKIP() << "the extraction gives other templates than those recorded (digest 0x" << std::hex
                     << templateDigest.h << "); the matcher's recorded results do not apply";
    }
    EXPECT_EQ(c.lines.size(), kRecordedComparisons);
    EXPECT_EQ(c.digest.h, kRecordedResultDigest)
        << "the matcher's results on real templates changed (run with FCC_MATCH_GOLDEN=FILE to see which)";
}

}  // namespace
}  // namespace brellin
