// JPEG through libjpeg (libjpeg-turbo). The library reports errors by a
// long jump; the two functions that call it hold no C++ objects, and the
// decompressor's state lives in a guard that destroys it on every path.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio::detail {
namespace {

struct ErrorState {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool damaged = false;  // a warning about the data itself: cut short or corrupt
};

void onError(j_common_ptr info) {
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    (*info->err->format_message)(info, state->message);
    std::longjmp(state->jump, 1);
}
// More scans than any encoder writes only make a progressive file slow to read.
constexpr int kMaxScans = 1000;

// Called by libjpeg as it reads; ends a file of too many scans.
void onProgress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) {
        auto* state = reinterpret_cast<ErrorState*>(info->err);
        std::snprintf(state->message, sizeof state->message, "more than %d scans", kMaxScans);
        std::longjmp(state->jump, 1);
    }
}

// Warnings are kept, never printed; stray bytes between markers are harmless.
void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    if (state->manager.msg_code != JWRN_EXTRANEOUS_DATA) state->damaged = true;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorState error{};
    jpeg_progress_mgr progress{};
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Reads the header and chooses red, green, blue output; false with
// error.message set when the file is refused.
bool readHeader(Decompressor& d, const uint8_t* bytes, std::size_t size) {
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = onError;
    d.error.manager.emit_message = onMessage;
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.progress_monitor = onProgress;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK) {
        std::snprintf(d.error.message, sizeof d.error.message, "CMYK JPEG is not supported");
        return false;
    }
    d.info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

// Decodes every row into pixels (width x height x 3 bytes).
bool readPixels(Decompressor& d, uint8_t* pixels) {
    if (setjmp(d.error.jump)) return false;
    jpeg_start_decompress(&d.info);
    const std::size_t rowBytes = static_cast<std::size_t>(d.info.output_width) * 3;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = pixels + rowBytes * d.info.output_scanline;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) {
            std::snprintf(d.error.message, sizeof d.error.message, "JPEG data is cut short");
            return false;
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

Decoded decodeJpeg(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    Decompressor d;
    if (!readHeader(d, bytes.data(), bytes.size()))
        fail(name, std::string("unreadable JPEG: ") + d.error.message);
    checkImageSize(d.info.output_width, d.info.output_height, name, limits);
    if (d.info.output_components != 3) fail(name, "unreadable JPEG: unexpected number of colour components");
    // libjpeg's own memory: a progressive file keeps every coefficient, two
    // bytes a sample of each component at most; more is refused, not kept.
    const int64_t blocks = (int64_t{d.info.image_width} + 31) * (int64_t{d.info.image_height} + 31);
    d.info.mem->max_memory_to_use = static_cast<long>(2 * int64_t{d.info.num_components} * blocks + (8 << 20));
    Decoded out{static_cast<int32_t>(d.info.output_width), static_cast<int32_t>(d.info.output_height), 3, {}};
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    d.error.damaged = false;
    if (!readPixels(d, out.pixels.data())) fail(name, std::string("unreadable JPEG: ") + d.error.message);
    // A stream that ends early or is corrupt is padded by the library with a warning only.
    if (d.error.damaged) fail(name, "unreadable JPEG: the data is corrupt or cut short");
    return out;
}

}  // namespace fcc::imageio::detail
