/*
 * Shared helpers of the fuzz bodies: contractBroken prints to stderr and aborts, InputReader reads
 * little-endian fields and gives zero past the input's end, and fillRepeating spreads a short
 * source over a buffer.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "harness.h"

namespace fcc::fuzz {

void contractBroken(std::string_view target, std::string_view what) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

uint8_t InputReader::u8() {
    // Past the end the offset stays put, so an empty input reads as all-zero fields.
    if (offset_ >= input_.size()) {
        return 0;
    }
    return input_[offset_++];
}

uint16_t InputReader::u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | (u8() << 8));
}

int32_t InputReader::i32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        value |= static_cast<uint32_t>(u8()) << shift;
    }
    return static_cast<int32_t>(value);
}

void fillRepeating(std::span<uint8_t> target, Input source) {
    if (source.empty()) {
        std::fill(target.begin(), target.end(), uint8_t{255});
        return;
    }
    // The source once, then the filled part doubled until the target is full.
    std::size_t filled = std::min(source.size(), target.size());
    std::copy_n(source.begin(), filled, target.begin());
    while (filled < target.size()) {
        // Copying from the target's own start never overlaps: 3 source bytes into 10 go 3, then 6,
        // then 10.
        const std::size_t n = std::min(filled, target.size() - filled);
        std::copy_n(target.begin(), n, target.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
    }
}

}  // namespace fcc::fuzz
