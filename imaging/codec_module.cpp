// The image codecs as a module: the table the programs look up by name.
#include "codec_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio {
namespace {

// Writes text into the caller's buffer, cut to fit and always terminated. A zero size leaves the
// buffer untouched.
void copyMessage(const char* text, char* message, std::size_t messageSize) {
    if (messageSize > 0) std::snprintf(message, messageSize, "%s", text);
}

int32_t toBuffer(std::vector<uint8_t>&& data, int32_t width, int32_t height, int32_t channels, FccCodecBuffer* out,
                 char* message, std::size_t messageSize) {
    // At least one byte is allocated so that an empty result still gives a non-null pointer. That
    // way the null test below means only out of memory.
    auto* bytes = static_cast<uint8_t*>(std::malloc(data.empty() ? 1 : data.size()));
    if (!bytes) {
        copyMessage("out of memory", message, messageSize);
        return 0;
    }
    // The data is copied into malloc memory because release frees it with free.
    std::memcpy(bytes, data.data(), data.size());
    *out = FccCodecBuffer{width, height, channels, bytes, data.size()};
    return 1;
}

// Entry point for the program. It turns the C limits back into ReadLimits, runs the matching
// decoder and returns 1, or returns 0 with the reason in message. Every std::exception is caught
// here, so none reaches the calling program.
int32_t decode(int32_t format, const uint8_t* bytes, std::size_t size, const char* name,
               const FccCodecLimits* codecLimits, FccCodecBuffer* out, char* message, std::size_t messageSize) {
    try {
        const std::span<const uint8_t> input(bytes, size);
        ReadLimits limits;
        // A null codecLimits keeps the ReadLimits defaults: the default pixel budget and no exact
        // size.
        if (codecLimits) {
            limits.maxPixels = codecLimits->maxPixels;
            if (codecLimits->hasExactSize != 0)
                limits.exactSize = RasterSize{codecLimits->exactWidth, codecLimits->exactHeight};
        }
        // Any format code other than PNG or TIFF is handed to the JPEG decoder.
        detail::Decoded d = format == FCC_CODEC_PNG    ? detail::decodePng(input, name, limits)
                            : format == FCC_CODEC_TIFF ? detail::decodeTiff(input, name, limits)
                                                       : detail::decodeJpeg(input, name, limits);
        return toBuffer(std::move(d.pixels), d.width, d.height, d.channels, out, message, messageSize);
    } catch (const std::exception& e) {
        copyMessage(e.what(), message, messageSize);
        return 0;
    }
}

int32_t encodePng(const uint8_t* grey, int32_t width, int32_t height, int32_t encoding, const char* name,
                  FccCodecBuffer* out, char* message, std::size_t messageSize) {
    try {
        // The grey input must hold width x height bytes; exactly that many are copied into a
        // GreyImage before encoding.
        const GreyImage image{width, height,
                              std::vector<uint8_t>(grey, grey + static_cast<std::size_t>(width) * height)};
        // An encoding value of 1 selects stored PNG; every other value selects compact.
        return toBuffer(detail::encodePng(image, name, encoding == 1 ? detail::PngEncoding::stored : detail::PngEncoding::compact), width, height, 1, out, message, messageSize);
    } catch (const std::exception& e) {
        copyMessage(e.what(), message, messageSize);
        return 0;
    }
}

// Frees the bytes made by toBuffer and clears the pointer, so releasing the same buffer again
// frees nothing more. Width, height and size are left as they were.
void release(FccCodecBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->bytes);
    buffer->bytes = nullptr;
}

}  // namespace
}  // namespace fcc::imageio

// The exported table the program looks up by this symbol name; its version field is the value
// codecs() compares.
extern "C" __attribute__((visibility("default"))) const FccImageCodecs fcc_image_codecs_v3 = {
    fcc::imageio::kFccImageCodecsVersion, fcc::imageio::decode, fcc::imageio::encodePng, fcc::imageio::release};
