// Portable any-map: binary grey (P5), plain grey (P2), binary colour (P6).
#include <cctype>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio::detail {
namespace {

// Walks the header with one cursor; number and endOfHeader fail on a missing digit or separator,
// and skip moves the cursor by a fixed count.
class HeaderReader {
public:
    HeaderReader(std::span<const uint8_t> bytes, std::string_view name) : bytes_(bytes), name_(name) {}

    // Next decimal number, skipping white space and '#' comments.
    int64_t number() {
        skipSpace();
        if (pos_ >= bytes_.size() || !std::isdigit(bytes_[pos_])) fail(name_, "malformed PNM header");
        int64_t value = 0;
        while (pos_ < bytes_.size() && std::isdigit(bytes_[pos_])) {
            value = value * 10 + (bytes_[pos_++] - '0');
            // Checked after each digit, so the value stays below ten billion and the 64-bit
            // arithmetic cannot overflow.
            if (value > 1'000'000'000) fail(name_, "malformed PNM header (number too large)");
        }
        return value;
    }
    // The single white-space byte that ends the header of a binary map.
    void endOfHeader() {
        if (pos_ >= bytes_.size() || !std::isspace(bytes_[pos_])) fail(name_, "malformed PNM header");
        ++pos_;
    }
    std::size_t position() const { return pos_; }
    void skip(std::size_t n) { pos_ += n; }

private:
    void skipSpace() {
        while (pos_ < bytes_.size()) {
            // A comment runs up to the newline; the newline is then skipped as white space on the
            // next pass.
            if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else if (std::isspace(bytes_[pos_])) {
                ++pos_;
            } else {
                break;
            }
        }
    }
    std::span<const uint8_t> bytes_;
    std::string_view name_;
    std::size_t pos_ = 0;
};

uint8_t scaled(int64_t value, int64_t maxValue, std::string_view name) {
    if (value > maxValue) fail(name, "PNM sample above its maximum value");
    if (maxValue == 255) return static_cast<uint8_t>(value);
    // Maps 0..maxValue onto 0..255 with rounding: at maxValue 65535, 32768 gives (8355840 + 32767)
    // / 65535 = 128; at maxValue 1, 1 gives 255.
    return static_cast<uint8_t>((value * 255 + maxValue / 2) / maxValue);
}

}  // namespace

Decoded decodePnm(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    const char kind = static_cast<char>(bytes[1]);
    HeaderReader header(bytes, name);
    header.skip(2);
    const int64_t width = header.number();
    const int64_t height = header.number();
    const int64_t maxValue = header.number();
    // The size is checked before the maximum value, and before width × height sizes any pixel
    // memory.
    checkImageSize(width, height, name, limits);
    if (maxValue < 1 || maxValue > 65535) fail(name, "PNM maximum value out of range");
    // Any kind but '6' has one channel, and any kind but '2' is read as binary samples below.
    const int32_t channels = kind == '6' ? 3 : 1;
    Decoded out{static_cast<int32_t>(width), static_cast<int32_t>(height), channels, {}};
    const std::size_t samples = static_cast<std::size_t>(width * height * channels);
    if (kind == '2') {
        // Every sample is at least one digit, all but the last followed by white space.
        checkDataFits("PNM pixel data", 2 * uint64_t{samples} - 1, bytes.size() - header.position(), width, height, name);
        out.pixels.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) out.pixels[i] = scaled(header.number(), maxValue, name);
        return out;
    }
    // Exactly one white-space byte is consumed, so a first sample byte that looks like white space
    // is kept as data.
    header.endOfHeader();
    // A maximum above 255 gives two bytes a sample, most significant first: bytes 0x01 0x00 read
    // as 256.
    const std::size_t sampleBytes = maxValue > 255 ? 2 : 1;
    const std::size_t start = header.position();
    checkDataFits("PNM pixel data", uint64_t{samples} * sampleBytes, bytes.size() - start, width, height, name);
    out.pixels.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const uint8_t* p = bytes.data() + start + i * sampleBytes;
        const int64_t value = sampleBytes == 2 ? (p[0] << 8) | p[1] : p[0];
        out.pixels[i] = scaled(value, maxValue, name);
    }
    return out;
}

}  // namespace fcc::imageio::detail
