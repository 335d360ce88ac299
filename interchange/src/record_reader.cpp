// Reading a finger minutiae record: every count and length is checked
// against the bytes before anything behind it is read.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "minutia_mapping.h"
#include "minutiae_record.h"

namespace brellin::records {
namespace {

constexpr std::array<uint8_t, 4> kIdentifier{'F', 'M', 'R', 0};
constexpr std::array<uint8_t, 4> kVersion20{' ', '2', '0', 0};
// The ISO header is 24 bytes: identifier 4, version 4, length 4, equipment 2, width, height and
// two resolutions at 2 each, then count 1 and reserved 1. ANSI swaps the 4-byte length for a
// 2-byte one and adds a 4-byte product identifier, making 26. Its long form adds 4 more, making
// 30.
constexpr std::size_t kIsoHeaderSize = 24;
constexpr std::size_t kAnsiHeaderSize = 26;      // with the 2-byte length
constexpr std::size_t kAnsiLongHeaderSize = 30;  // with the 6-byte length
constexpr std::size_t kViewHeaderSize = 4;
constexpr std::size_t kMinutiaSize = 6;

// Big-endian fields from a span; the caller has checked the bounds.
class Fields {
public:
    explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::size_t remaining() const { return bytes_.size() - at_; }
    std::size_t position() const { return at_; }
    uint8_t u8() { return bytes_[at_++]; }
    uint16_t u16() {
        const auto value = static_cast<uint16_t>((bytes_[at_] << 8) | bytes_[at_ + 1]);
        at_ += 2;
        return value;
    }
    // The two reads sit in separate statements because the operands of | are unsequenced; this
    // fixes the high half to come first.
    uint32_t u32() {
        const uint32_t high = u16();
        return (high << 16) | u16();
    }
    void skip(std::size_t count) { at_ += count; }

private:
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Only the outcome is set; the record stays default, and callers look at the status first.
ParsedRecord failure(Status status, std::string message) {
    ParsedRecord parsed;
    parsed.outcome = {status, std::move(message)};
    return parsed;
}

// A trailing NUL is dropped and non-printable bytes are shown as \xNN. For example, the bytes ' ',
// '2', '1', 0 give " 21".
std::string versionText(std::span<const uint8_t> version) {
    std::string text;
    if (!version.empty() && version.back() == 0) version = version.first(version.size() - 1);
    for (const uint8_t c : version) {
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string pixelPair(uint32_t a, uint32_t b) { return std::to_string(a) + " x " + std::to_string(b); }

}  // namespace

ParsedRecord parseRecord(std::span<const uint8_t> bytes, Format format) {
    const bool ansi = format == Format::Ansi2004;
    const std::size_t size = bytes.size();
    // The 8 bytes of identifier and version must exist before either memcmp reads them.
    if (size < kIdentifier.size() + kVersion20.size()) {
        return failure(kTruncated, "truncated: the record holds " + std::to_string(size) +
                                       " bytes, fewer than its format identifier and version");
    }
    if (std::memcmp(bytes.data(), kIdentifier.data(), kIdentifier.size()) != 0) {
        return failure(kNotARecord, "no \"FMR\" format identifier");
    }
    if (std::memcmp(bytes.data() + 4, kVersion20.data(), kVersion20.size()) != 0) {
        return failure(kUnknownVersion, "version '" + versionText(bytes.subspan(4, 4)) +
                                            "' is not the 2004/2005 version ' 20'");
    }
    std::size_t headerSize = ansi ? kAnsiHeaderSize : kIsoHeaderSize;
    // Two zero bytes where the short ANSI length would be mark the long form. The size >= 10 guard
    // keeps the read in bounds for an 8- or 9-byte input.
    if (ansi && size >= 10 && bytes[8] == 0 && bytes[9] == 0) {
        headerSize = kAnsiLongHeaderSize;
    }
    // Once the whole header is known to be present, every field read up to the view count needs no
    // further bounds check.
    if (size < headerSize) {
        return failure(kTruncated, "truncated: the record holds " + std::to_string(size) + " bytes, its header needs " +
                                       std::to_string(headerSize));
    }

    Fields fields(bytes);
    fields.skip(8);
    uint64_t declared = 0;
    if (!ansi) {
        declared = fields.u32();
    } else if (headerSize == kAnsiLongHeaderSize) {
        fields.skip(2);
        declared = fields.u32();
    } else {
        declared = fields.u16();
    }
    // A declared length above the size is reported as truncation; any other difference, including
    // extra bytes, is a length mismatch.
    if (declared > size) {
        return failure(kTruncated, "truncated: the record declares " + std::to_string(declared) + " bytes but holds only " +
                                       std::to_string(size));
    }
    if (declared != size) {
        return failure(kLengthMismatch, "the record declares " + std::to_string(declared) + " bytes but " +
                                            std::to_string(size) + " were given");
    }

    ParsedRecord parsed;
    MinutiaeRecord& record = parsed.record;
    record.format = ansi ? Format::Ansi2004 : Format::Iso2005;
    if (ansi) {
        fields.skip(4);  // CBEFF product identifier
    }
    fields.skip(2);  // capture equipment
    record.width = fields.u16();
    record.height = fields.u16();
    record.resolutionX = fields.u16();
    record.resolutionY = fields.u16();
    const uint8_t viewCount = fields.u8();
    fields.skip(1);  // reserved
    if (record.width == 0 || record.height == 0) {
        return failure(kZeroImageSize, "image size " + pixelPair(record.width, record.height) + " has a zero side");
    }
    if (record.resolutionX == 0 || record.resolutionY == 0) {
        return failure(kZeroResolution, "resolution " + std::to_string(record.resolutionX) + " x " +
                                            std::to_string(record.resolutionY) +
                                            " pixels per centimetre has a zero axis");
    }
    if (viewCount == 0) {
        return failure(kNoFingerView, "the record holds no finger view");
    }

    // Each view header and its minutiae are checked against the remaining bytes before they are
    // read. For example, a count of 12 needs 72 bytes after the 4-byte view header.
    record.views.resize(viewCount);
    for (std::size_t v = 0; v < viewCount; ++v) {
        const std::string name = "finger view " + std::to_string(v);
        FingerView& view = record.views[v];
        if (fields.remaining() < kViewHeaderSize) {
            return failure(kCountBeyondBytes, name + " of " + std::to_string(viewCount) +
                                                  " starts past the end of the record");
        }
        view.fingerPosition = fields.u8();
        const uint8_t numberAndImpression = fields.u8();
        view.viewNumber = numberAndImpression >> 4;
        view.impressionType = numberAndImpression & 0x0F;
        view.fingerQuality = fields.u8();
        const uint8_t count = fields.u8();
        if (fields.remaining() < count * kMinutiaSize) {
            return failure(kCountBeyondBytes, name + " declares " + std::to_string(count) + " minutiae (" +
                                                  std::to_string(count * kMinutiaSize) + " bytes), only " +
                                                  std::to_string(fields.remaining()) + " bytes remain");
        }
        view.minutiae.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            RecordMinutia& m = view.minutiae[k];
            const uint16_t typeAndX = fields.u16();
            // The top two bits hold the type and the low 14 hold x; y's top two bits are ignored.
            m.type = static_cast<uint8_t>(typeAndX >> 14);
            m.x = typeAndX & 0x3FFF;
            m.y = fields.u16() & 0x3FFF;
            m.angle = fields.u8();
            m.quality = fields.u8();
            const std::string minutia = name + ", minutia " + std::to_string(k);
            // Checks run in the order type, angle, then position, and the first bad minutia ends
            // the parse.
            if (m.type == kTypeReserved) {
                return failure(kBadMinutia, minutia + " has the reserved type 3");
            }
            if (ansi && m.angle > 179) {
                return failure(kBadMinutia, minutia + " has angle " + std::to_string(m.angle) +
                                                " (2-degree units run to 179)");
            }
            // Coordinates must be strictly less than the image size, so x = 388 in a 388-wide
            // image is refused.
            if (m.x >= record.width || m.y >= record.height) {
                return failure(kMinutiaOutside, minutia + " at (" + std::to_string(m.x) + ", " +
                                                    std::to_string(m.y) + ") lies outside the " +
                                                    pixelPair(record.width, record.height) + " image");
            }
        }
        // Each view ends with a 2-byte extended-data length; that data is skipped unread, after a
        // bounds check.
        if (fields.remaining() < 2) {
            return failure(kCountBeyondBytes, name + ": the extended data length runs past the end of the record");
        }
        const uint16_t extended = fields.u16();
        if (fields.remaining() < extended) {
            return failure(kCountBeyondBytes, name + " declares " + std::to_string(extended) +
                                                  " bytes of extended data, only " +
                                                  std::to_string(fields.remaining()) + " remain");
        }
        fields.skip(extended);
    }
    // Since the declared length equals the size, leftover bytes mean the views ended before the
    // length the record declares.
    if (fields.remaining() != 0) {
        return failure(kTrailingBytes, std::to_string(fields.remaining()) + " bytes follow the last finger view");
    }
    return parsed;
}

}  // namespace brellin::records
