// Telling engine templates and the two record standards apart by content.
// Both standards begin "FMR\0 20\0"; ISO 2005 follows with a 4-byte length,
// ANSI 378 with a 2-byte one (or 0 and a 4-byte one), so for any record the
// length field that equals the size names the standard.
#include <cstring>

#include "records.h"
#include "template.h"

namespace brellin::records {
namespace {

uint32_t bigEndian(std::span<const uint8_t> bytes, std::size_t at, std::size_t count) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

}  // namespace

Format detectFormat(std::span<const uint8_t> bytes) {
    const std::size_t size = bytes.size();
    if (size >= 4 && std::memcmp(bytes.data(), "FMR", 4) == 0) {
        if (size >= 12 && bigEndian(bytes, 8, 4) == size) return Format::Iso2005;
        if (size >= 10) {
            const uint32_t shortLength = bigEndian(bytes, 8, 2);
            if (shortLength != 0 && shortLength == size) return Format::Ansi2004;
            if (shortLength == 0 && size >= 14 && bigEndian(bytes, 10, 4) == size) return Format::Ansi2004;
            // No length field fits: a short ISO record has a zero in its
            // length's high half, which a short ANSI length never is.
            return shortLength == 0 ? Format::Iso2005 : Format::Ansi2004;
        }
        return Format::Iso2005;
    }
    if ((size == 400 || size == 600) &&
        bytes[kMinutiaLimitOffset] == minutiaLimitFor(static_cast<int32_t>(size))) {
        return Format::Native;
    }
    return Format::Unknown;
}

}  // namespace brellin::records
