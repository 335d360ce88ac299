// The bodies of the fuzz targets: each takes one input of arbitrary bytes,
// drives one outside input of the system with it, and aborts with a message
// when a result breaks the documented contract. Memory faults are left to
// the sanitizers. The same bodies run under libFuzzer (clang) and in the
// replay tests (any compiler).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fcc::fuzz {

using Input = std::span<const uint8_t>;

// Convert24BmpToRaw: the input is the whole file.
void fuzzBmpFile(Input input);
// GetFinger8BitFromID24Bit300Dpi: width, height, layout (3 x int32 LE), then
// the raster bytes (repeated to fill the claimed size).
void fuzzCardWindow(Input input);
// The five engine exports: export selector, null-pointer flags, image sizes
// (int32 LE), then pixel bytes shared by every image.
void fuzzEngineExports(Input input);
// matchTemplates both ways and the template decoder: split offset (uint16
// LE), then the bytes of the first and the second template.
void fuzzTemplates(Input input);
// The finger minutiae record decoder and encoder: a choice byte (format,
// template form, view, encoder's format and size), then the record bytes.
void fuzzRecords(Input input);
// Finger_Match: card type (int32 LE), null-pointer flags, then live pixels
// followed by card pixels.
void fuzzFingerMatch(Input input);
// The image readers of the tools, one per format.
void fuzzReadBmp(Input input);
void fuzzReadPnm(Input input);
void fuzzReadPng(Input input);
void fuzzReadTiff(Input input);
void fuzzReadJpeg(Input input);
// The agent's request handling: the bytes a client sends on one connection
// (head, then body), parsed and checked as the agent does, without sockets.
void fuzzAgentRequests(Input input);

// A broken contract: prints what and aborts.
[[noreturn]] void contractBroken(std::string_view target, std::string_view what);

// Reading fields of an input, zero beyond its end.
class InputReader {
public:
    explicit InputReader(Input input) : input_(input) {}
    uint8_t u8();
    uint16_t u16();
    int32_t i32();
    Input rest() const { return input_.subspan(offset_); }

private:
    Input input_;
    std::size_t offset_ = 0;
};

// count bytes taken from source over and over (all 255 when source is empty).
void fillRepeating(std::span<uint8_t> target, Input source);

}  // namespace fcc::fuzz
