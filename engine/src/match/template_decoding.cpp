/*
 * Turns a stored template byte record into a DecodedHeader and the matcher's MatchNode array,
 * checking the header step by step before any entry is read; clearNodes resets a node array to
 * kEmptyNode before reuse.
 */
#include "match/template_decoding.h"

#include <algorithm>

#include "template.h"

namespace brellin {

void clearNodes(MatchNodes& nodes) {
    nodes.fill(kEmptyNode);
}

void clearNodes(MatchNodes& nodes, int32_t count) {
    // The count is capped at kMaxMatchMinutiae so a larger count never runs past the array.
    std::fill(nodes.begin(), nodes.begin() + std::min(count, kMaxMatchMinutiae), kEmptyNode);
}

int32_t decodeTemplate(std::span<const uint8_t> record, DecodedHeader& header, MatchNodes& nodes) {
    // The count byte sits at offset 13, so the buffer needs at least 14 bytes before it can be
    // read.
    if (record.size() <= kMinutiaCountOffset) {
        return kMatchTruncatedTemplate;
    }
    const uint8_t n = record[kMinutiaCountOffset];
    // This check comes before the rest of the header is required, so a short buffer with fewer
    // than 8 minutiae reports 11 rather than 110.
    if (n < 8) {
        return kMatchTooFewMinutiae;
    }
    if (record.size() <= kMinutiaLimitOffset) {
        return kMatchTruncatedTemplate;
    }
    header.minutiaCount = n;
    // Both centre fields are little-endian 16-bit values.
    header.centreX = record[kCentreXOffset] + 256 * record[kCentreXOffset + 1];
    header.centreY = record[kCentreYOffset] + 256 * record[kCentreYOffset + 1];
    header.minutiaLimit = record[kMinutiaLimitOffset];
    // The header fields are already filled here, so the caller sees them even when the status is
    // 108 or 2.
    if (n > kMaxMatchMinutiae) {
        return kMatchTooManyMinutiae;
    }
    if (header.minutiaLimit == 62) {
        return kMatchSmallTemplateForm;
    }
    // Each entry is 4 bytes behind the 32-byte header; for example n = 40 needs 32 + 160 = 192
    // bytes.
    if (record.size() < kTemplateHeaderSize + kMinutiaEntrySize * n) {
        return kMatchTruncatedTemplate;
    }
    if (header.centreX == 0 || 2 * header.centreX > kXIndexRoom) {
        return kMatchCentreOutOfRange;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const uint8_t* e = record.data() + kTemplateHeaderSize + kMinutiaEntrySize * k;
        MatchNode& node = nodes[k];
        // The low bit of the first byte, the ending flag, is dropped; the direction keeps the
        // upper 7 bits, 0..127.
        node.direction = static_cast<uint8_t>(e[0] >> 1);
        int32_t x = e[1];
        // Bits 0x20 and 0x10 of the flags byte give each magnitude its ninth bit, and 0x80 and
        // 0x40 give its sign, so for example e[1] = 10 with flags 0xA0 gives x = -266.
        if ((e[3] & 0x20) != 0) {
            x += 256;
        }
        if ((e[3] & 0x80) != 0) {
            x = -x;
        }
        int32_t y = e[2];
        if ((e[3] & 0x10) != 0) {
            y += 256;
        }
        if ((e[3] & 0x40) != 0) {
            y = -y;
        }
        node.x = x;
        node.y = y;
    }
    return kMatchOk;
}

}  // namespace brellin
