// The image codecs module (PNG, TIFF through libtiff, JPEG) as the programs
// load it: one table of C functions, so that no C++ object or exception
// crosses between the program and the module.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum FccCodecFormat : int32_t { FCC_CODEC_PNG = 0, FCC_CODEC_TIFF = 1, FCC_CODEC_JPEG = 2 };

// Decoded pixels (or encoded file bytes), owned by the module until release.
struct FccCodecBuffer {
    int32_t width;
    int32_t height;
    int32_t channels;
    uint8_t* bytes;
    size_t size;
};

// What one decode may cost (the reader's ReadLimits); exactWidth and
// exactHeight count only when hasExactSize is 1.
struct FccCodecLimits {
    int64_t maxPixels;
    int32_t hasExactSize;
    int32_t exactWidth;
    int32_t exactHeight;
};

struct FccImageCodecs {
    uint32_t version;  // kFccImageCodecsVersion
    // 1 on success; 0 with the reason ("NAME: ...") in message otherwise.
    int32_t (*decode)(int32_t format, const uint8_t* bytes, size_t size, const char* name,
                      const FccCodecLimits* limits, FccCodecBuffer* out, char* message, size_t messageSize);
    // encoding: the value of PngEncoding.
    int32_t (*encodePng)(const uint8_t* grey, int32_t width, int32_t height, int32_t encoding, const char* name,
                         FccCodecBuffer* out, char* message, size_t messageSize);
    void (*release)(FccCodecBuffer* buffer);
};

}  // extern "C"

namespace fcc::imageio {
inline constexpr uint32_t kFccImageCodecsVersion = 3;
inline constexpr const char* kImageCodecsModule = "libfcc_image_codecs.so";
inline constexpr const char* kImageCodecsEntry = "fcc_image_codecs_v3";
}  // namespace fcc::imageio
