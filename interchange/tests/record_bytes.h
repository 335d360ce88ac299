// Finger minutiae records written out field by field for the tests, as the
// two standards lay them out (big-endian), independent of the library's writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace brellin::records::testing {

struct TestMinutia {
    uint8_t type;  // 0 other, 1 ridge ending, 2 bifurcation
    uint16_t x;
    uint16_t y;
    uint8_t angle;
    uint8_t quality = 0;
};

struct TestView {
    uint8_t position = 0;
    uint8_t quality = 60;
    std::vector<TestMinutia> minutiae;
    std::vector<uint8_t> extended;  // extended data bytes behind their length
};

class RecordBytes {
public:
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v >> 8); u8(v); }
    void u32(uint32_t v) { u16(v >> 16); u16(v); }
    std::vector<uint8_t> bytes;
};

// ISO 19794-2:2005 (ansi = false) or ANSI 378-2004 (short length form).
inline std::vector<uint8_t> recordBytes(bool ansi, uint16_t width, uint16_t height, uint16_t pixelsPerCm,
                                        const std::vector<TestView>& views) {
    RecordBytes body;
    for (const TestView& view : views) {
        body.u8(view.position);
        body.u8(0);
        body.u8(view.quality);
        body.u8(static_cast<uint32_t>(view.minutiae.size()));
        for (const TestMinutia& m : view.minutiae) {
            body.u16(static_cast<uint32_t>(m.type << 14) | m.x);
            body.u16(m.y);
            body.u8(m.angle);
            body.u8(m.quality);
        }
        body.u16(static_cast<uint32_t>(view.extended.size()));
        body.bytes.insert(body.bytes.end(), view.extended.begin(), view.extended.end());
    }
    RecordBytes out;
    for (const uint8_t c : {'F', 'M', 'R', '\0', ' ', '2', '0', '\0'}) out.u8(c);
    const std::size_t headerSize = ansi ? 26 : 24;
    const auto length = static_cast<uint32_t>(headerSize + body.bytes.size());
    if (ansi) {
        out.u16(length);
        out.u32(0);  // CBEFF product identifier
    } else {
        out.u32(length);
    }
    out.u16(0);
    out.u16(width);
    out.u16(height);
    out.u16(pixelsPerCm);
    out.u16(pixelsPerCm);
    out.u8(static_cast<uint32_t>(views.size()));
    out.u8(0);
    out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
    return out.bytes;
}

}  // namespace brellin::records::testing
