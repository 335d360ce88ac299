/*
 * Writes and reads the minutia template record. It maps a template size to its minutiae limit,
 * finds where each 4-byte entry sits, and packs or unpacks one entry. encodeTemplate zeroes the
 * record, writes the header and places the entries, dropping any entry that would end past the
 * record.
 */
#include "template.h"

#include <algorithm>
#include <cstdlib>

namespace brellin {

namespace {

// The 256-byte form holds 56 entries behind the header; the next three go to
// bytes 0..11 and the last three to bytes 20..31.
constexpr int32_t kShortFormAreaEntries = 56;
constexpr int32_t kShortFormLowEntries = 3;
constexpr std::size_t kShortFormHighStart = 20;

// The low byte is written first; any bits above the sixteenth are lost.
void putLittle16(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

// Every size other than 256 and 600, including 400, gets 80.
int32_t minutiaLimitFor(int32_t templateSize) {
    if (templateSize == 256) {
        return 62;
    }
    if (templateSize == 600) {
        return 140;
    }
    return 80;
}

// Worked through for the 256-byte form: k = 55 sits at 32 + 220 = 252, k = 56 at 0, k = 58 at 8, k
// = 59 at 20 and k = 61 at 28, ending at byte 32. Header bytes 12..19, which hold the count,
// centre, quality and limit, are never used for entries.
std::size_t entryOffset(int32_t templateSize, int32_t k) {
    if (templateSize == 256 && k >= kShortFormAreaEntries) {
        const int32_t extra = k - kShortFormAreaEntries;
        if (extra < kShortFormLowEntries) {
            return static_cast<std::size_t>(extra) * kMinutiaEntrySize;
        }
        return kShortFormHighStart +
               static_cast<std::size_t>(extra - kShortFormLowEntries) * kMinutiaEntrySize;
    }
    return kTemplateHeaderSize + static_cast<std::size_t>(k) * kMinutiaEntrySize;
}

void encodeMinutia(const Minutia& m, uint8_t* entry) {
    const int32_t ax = std::abs(m.x);
    const int32_t ay = std::abs(m.y);
    // The direction keeps 7 bits above the ending bit.
    entry[0] = static_cast<uint8_t>(((m.direction & 0x7F) << 1) | (m.ending ? 1 : 0));
    entry[1] = static_cast<uint8_t>(ax & 0xFF);
    entry[2] = static_cast<uint8_t>(ay & 0xFF);
    uint8_t flags = 0;
    if (m.x < 0) {
        flags |= 0x80;
    }
    if (m.y < 0) {
        flags |= 0x40;
    }
    // Only bit 8 of each magnitude is kept in the flags, so magnitudes above 511 lose their higher
    // bits; for example, x = -300 (0x12C) stores 44 with flags 0x80 | 0x20.
    if ((ax & 0x100) != 0) {
        flags |= 0x20;
    }
    if ((ay & 0x100) != 0) {
        flags |= 0x10;
    }
    entry[3] = flags;
}

// This reverses encodeMinutia for magnitudes up to 511 and directions 0..127.
Minutia decodeMinutia(const uint8_t* entry) {
    Minutia m;
    m.direction = entry[0] >> 1;
    m.ending = (entry[0] & 1) != 0;
    m.x = entry[1] + ((entry[3] & 0x20) != 0 ? 256 : 0);
    if ((entry[3] & 0x80) != 0) {
        m.x = -m.x;
    }
    m.y = entry[2] + ((entry[3] & 0x10) != 0 ? 256 : 0);
    if ((entry[3] & 0x40) != 0) {
        m.y = -m.y;
    }
    return m;
}

void encodeTemplate(std::span<uint8_t> record, int32_t templateSize, int32_t centreX,
                    int32_t centreY, std::span<const Minutia> minutiae) {
    // A negative template size counts as 0, and a record shorter than templateSize bounds the
    // write.
    const std::size_t size =
        std::min(record.size(), static_cast<std::size_t>(std::max<int32_t>(templateSize, 0)));
    std::fill(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size), uint8_t{0});
    // A record too short for the header is only zeroed and gets no count.
    if (size < kTemplateHeaderSize) {
        return;
    }
    const int32_t limit = minutiaLimitFor(templateSize);
    // The count is capped at the limit first, and then trimmed from the end. For example,
    // templateSize 400 with a 100-byte record keeps entries while 32 + 4k + 4 <= 100, so the count
    // is 17.
    int32_t count = static_cast<int32_t>(std::min<std::size_t>(minutiae.size(),
                                                               static_cast<std::size_t>(limit)));
    // Never write behind the record, whatever size the caller claims.
    while (count > 0 && entryOffset(templateSize, count - 1) + kMinutiaEntrySize > size) {
        --count;
    }
    uint8_t* bytes = record.data();
    bytes[kMinutiaCountOffset] = static_cast<uint8_t>(count);
    putLittle16(bytes + kCentreXOffset, centreX);
    putLittle16(bytes + kCentreYOffset, centreY);
    bytes[kImageQualityOffset] = 0;
    // The limit comes from templateSize, not from the bytes written, so a trimmed record still
    // reports its form's limit; decodeTemplate refuses limit 62 as the 256-byte form.
    bytes[kMinutiaLimitOffset] = static_cast<uint8_t>(limit);
    for (int32_t k = 0; k < count; ++k) {
        encodeMinutia(minutiae[static_cast<std::size_t>(k)],
                      bytes + entryOffset(templateSize, k));
    }
}

}  // namespace brellin
