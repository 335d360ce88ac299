// Writing a finger minutiae record: big-endian fields, no extended data.
#include "minutiae_record.h"

namespace brellin::records {
namespace {

// The Writer appends big-endian fields; u8 keeps only the low 8 bits of what it is given.
class Writer {
public:
    void u8(uint32_t value) { bytes.push_back(static_cast<uint8_t>(value & 0xFF)); }
    void u16(uint32_t value) {
        u8(value >> 8);
        u8(value);
    }
    void u32(uint32_t value) {
        u16(value >> 16);
        u16(value);
    }
    void text(const char (&chars)[4]) {
        for (const char c : chars) u8(static_cast<uint8_t>(c));
    }
    std::vector<uint8_t> bytes;
};

constexpr char kIdentifier[4] = {'F', 'M', 'R', 0};
constexpr char kVersion20[4] = {' ', '2', '0', 0};

}  // namespace

std::vector<uint8_t> writeRecord(const MinutiaeRecord& record) {
    const bool ansi = record.format == Format::Ansi2004;
    // The length is summed before writing because it leads the record. Each view costs a 4-byte
    // header, 6 bytes per minutia and a 2-byte extended length. For example, one ISO view with 30
    // minutiae gives 24 + 4 + 180 + 2 = 210.
    std::size_t length = ansi ? 26 : 24;
    for (const FingerView& view : record.views) {
        length += 4 + 6 * view.minutiae.size() + 2;
    }
    // The long ANSI form writes a zero short length followed by a 4-byte length, which costs 4
    // more bytes; it is chosen once length + 4 passes 0xFFFF.
    const bool longAnsi = ansi && length + 4 > 0xFFFF;
    if (longAnsi) {
        length += 4;
    }

    Writer out;
    out.bytes.reserve(length);
    out.text(kIdentifier);
    out.text(kVersion20);
    if (!ansi) {
        out.u32(static_cast<uint32_t>(length));
    } else if (longAnsi) {
        out.u16(0);
        out.u32(static_cast<uint32_t>(length));
    } else {
        out.u16(static_cast<uint32_t>(length));
    }
    if (ansi) {
        // Four zero bytes keep the ANSI header at its 26 or 30 bytes, matching the sizes the
        // reader expects.
        out.u32(0);  // CBEFF product identifier: owner 0, type 0
    }
    out.u16(0);  // capture equipment: no certification, device type unreported
    out.u16(record.width);
    out.u16(record.height);
    out.u16(record.resolutionX);
    out.u16(record.resolutionY);
    out.u8(static_cast<uint32_t>(record.views.size()));
    out.u8(0);
    for (const FingerView& view : record.views) {
        out.u8(view.fingerPosition);
        out.u8(static_cast<uint32_t>((view.viewNumber << 4) | (view.impressionType & 0x0F)));
        out.u8(view.fingerQuality);
        out.u8(static_cast<uint32_t>(view.minutiae.size()));
        for (const RecordMinutia& m : view.minutiae) {
            // The type goes in the top two bits and x and y are masked to 14 bits, the layout the
            // reader takes apart.
            out.u16(static_cast<uint32_t>((m.type << 14) | (m.x & 0x3FFF)));
            out.u16(m.y & 0x3FFFu);
            out.u8(m.angle);
            out.u8(m.quality);
        }
        // A zero extended length keeps each view at the size counted above.
        out.u16(0);  // no extended data
    }
    return std::move(out.bytes);
}

}  // namespace brellin::records
