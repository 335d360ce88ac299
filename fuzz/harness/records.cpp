// The record decoder of libbrellinrecords on arbitrary bytes, read as
// either standard or told by content, any finger view and template form.
// A template decoded from a record must be one the matcher takes as it is
// (size, limit, count, order by x, coordinates inside the stated image) and
// must come back unchanged through a record of each standard; the encoder takes the
// same bytes as a template without reading past them.
#include <algorithm>
#include <vector>

#include "harness.h"
#include "match/matcher.h"
#include "records.h"
#include "template.h"

namespace fcc::fuzz {
namespace {

constexpr std::string_view kTarget = "records";
using brellin::records::Format;

std::vector<brellin::Minutia> entriesOf(const std::vector<uint8_t>& t) {
    std::vector<brellin::Minutia> out;
    for (int32_t k = 0; k < t[brellin::kMinutiaCountOffset]; ++k)
        out.push_back(brellin::decodeMinutia(t.data() + brellin::kTemplateHeaderSize + 4 * static_cast<std::size_t>(k)));
    return out;
}

void checkTemplate(const brellin::records::DecodedTemplate& decoded) {
    const std::vector<uint8_t>& t = decoded.bytes;
    if (t.size() != 400 && t.size() != 600) contractBroken(kTarget, "decoded template of another size");
    if (t[brellin::kMinutiaLimitOffset] != brellin::minutiaLimitFor(static_cast<int32_t>(t.size())))
        contractBroken(kTarget, "minutiae limit does not belong to the size");
    const auto entries = entriesOf(t);
    if (static_cast<int32_t>(entries.size()) > brellin::minutiaLimitFor(static_cast<int32_t>(t.size())))
        contractBroken(kTarget, "more minutiae than the form holds");
    if (decoded.format == Format::Native) return;  // an engine template is checked, then passed on as it is
    if (!std::is_sorted(entries.begin(), entries.end(),
                        [](const brellin::Minutia& a, const brellin::Minutia& b) { return a.x > b.x; }))
        contractBroken(kTarget, "entries not in non-increasing x");
    const int32_t cx = decoded.width / 2, cy = decoded.height / 2;
    for (const auto& m : entries)
        if (m.x < -cx || m.x >= decoded.width - cx || m.y < -cy || m.y >= decoded.height - cy)
            contractBroken(kTarget, "entry outside the stated image");
}

}  // namespace

void fuzzRecords(Input input) {
    InputReader reader(input);
    const uint8_t choice = reader.u8();
    const Input bytes = reader.rest();
    const Format formats[] = {Format::Unknown, Format::Iso2005, Format::Ansi2004, Format::Native};
    const int32_t sizes[] = {0, 400, 600, 0};

    brellin::records::DecodeSettings settings;
    settings.format = formats[choice & 3];
    settings.templateSize = sizes[(choice >> 2) & 3];
    settings.viewIndex = (choice >> 4) & 3;
    const std::vector<uint8_t> record(bytes.begin(), bytes.end());
    const auto decoded = brellin::records::decodeRecord(record, settings);
    if (!decoded.outcome.ok()) {
        if (decoded.outcome.message.empty() || !decoded.bytes.empty())
            contractBroken(kTarget, "a refusal without a message, or with a template");
    } else {
        checkTemplate(decoded);
        const auto result = brellin::matchTemplates(decoded.bytes, decoded.bytes);
        if (result.score < 0 || result.score > 9999) contractBroken(kTarget, "score out of range");
        if (decoded.format != Format::Native) {
            for (const Format format : {Format::Iso2005, Format::Ansi2004}) {
                brellin::records::EncodeSettings encode;
                encode.format = format;
                encode.width = decoded.width;
                encode.height = decoded.height;
                const auto again = brellin::records::encodeRecord(decoded.bytes, encode);
                if (!again.outcome.ok()) contractBroken(kTarget, "a decoded template cannot be written");
                brellin::records::DecodeSettings back;
                back.templateSize = static_cast<int32_t>(decoded.bytes.size());
                const auto twice = brellin::records::decodeRecord(again.bytes, back);
                if (!twice.outcome.ok() || entriesOf(twice.bytes) != entriesOf(decoded.bytes))
                    contractBroken(kTarget, "a round trip changed the entries");
            }
        }
    }

    // The same bytes as an engine template for the encoder, for a size taken
    // from the choice byte.
    brellin::records::EncodeSettings encode;
    encode.format = (choice & 0x40) != 0 ? Format::Ansi2004 : Format::Iso2005;
    encode.width = record.size() > 15 ? 2 * (record[14] | (record[15] << 8)) + (choice >> 7) : 1;
    encode.height = record.size() > 17 ? 2 * (record[16] | (record[17] << 8)) + (choice >> 7) : 1;
    const auto encoded = brellin::records::encodeRecord(record, encode);
    if (encoded.outcome.ok() && brellin::records::detectFormat(encoded.bytes) != encode.format)
        contractBroken(kTarget, "a written record is not recognised");
}

}  // namespace fcc::fuzz
