// PNG through libpng: read row by row with the transforms of libpng's
// simplified interface; written through the simplified interface, or
// uncompressed through the full one.
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "decoders.h"
#include "image.h"
#include "on_white.h"

namespace fcc::imageio {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Ancillary chunks that never change a pixel: skipped unread, so that no
// text or other metadata is inflated or kept.
constexpr png_byte kSkippedChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0tIME\0pHYs\0hIST\0oFFs\0pCAL\0sCAL\0";
// Largest ancillary chunk libpng may hold (a colour profile is the largest kept).
constexpr png_alloc_size_t kChunkMemoryLimit = 4u << 20;

struct MemorySource {
    std::span<const uint8_t> bytes;
    std::size_t position = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->position) png_error(png, "the file is cut short");
    std::memcpy(out, source->bytes.data() + source->position, length);
    source->position += length;
}

struct ErrorText {
    char text[256] = "";
};

void onError(png_structp png, png_const_charp message) {
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// libpng's read state, destroyed on every path. The functions that call
// setjmp hold no C++ object; libpng's errors come back as false.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemorySource source;
    ErrorText error;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// What the reading makes of the file: the transforms of libpng's simplified
// reading, so that every file gives the pixels it always gave.
struct RowFormat {
    bool colour = false;
    bool wide = false;       // 16 bits per sample: linear, premultiplied, with alpha
    std::size_t rowBytes = 0;
    int passes = 1;          // 7 for an interlaced file, read pass by pass
};

bool readHeader(PngReader& r, RowFormat& format) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r.source, readFromMemory);
    png_set_benign_errors(r.png, 1);
    png_set_user_limits(r.png, kMaxSide, kMaxSide);
    png_set_chunk_cache_max(r.png, 16);
    png_set_chunk_malloc_max(r.png, kChunkMemoryLimit);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    png_read_info(r.png, r.info);
    const png_byte type = png_get_color_type(r.png, r.info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    format.colour = (type & PNG_COLOR_MASK_COLOR) != 0;
    format.wide = png_get_bit_depth(r.png, r.info) == 16;
    png_set_expand(r.png);
    png_set_alpha_mode_fixed(r.png, PNG_ALPHA_PNG, format.wide ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (format.wide) {
        // Linear samples with alpha, premultiplied; laid on white below.
        if (!alpha) png_set_add_alpha(r.png, 65535, PNG_FILLER_AFTER);
        if constexpr (std::endian::native == std::endian::little) png_set_swap(r.png);
        png_set_alpha_mode_fixed(r.png, alpha ? PNG_ALPHA_STANDARD : PNG_ALPHA_PNG, PNG_GAMMA_LINEAR);
    } else {
        if (alpha) {
            // Transparent pixels are laid on white, the colour of the background.
            png_color_16 white{0, 255, 255, 255, 255};
            png_set_background_fixed(r.png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 0);
        }
        png_set_alpha_mode_fixed(r.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    }
    png_read_update_info(r.png, r.info);
    format.rowBytes = png_get_rowbytes(r.png, r.info);
    format.passes = png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_ADAM7 ? PNG_INTERLACE_ADAM7_PASSES : 1;
    return true;
}

bool readRow(PngReader& r, png_bytep row) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_row(r.png, row, nullptr);
    return true;
}

// One decoded sample of 8 bits: as it is, or a premultiplied 16-bit sample
// laid on white and rounded.
inline uint8_t onWhite(const png_byte* row, std::size_t sample, std::size_t alphaSample) {
    const auto* wide = reinterpret_cast<const png_uint_16*>(row);
    return detail::premultipliedOnWhite16(wide[sample], wide[alphaSample]);
}

// libpng's write state for the stored form, destroyed on every path.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void writeToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}
void flushNothing(png_structp) {}

// An 8-bit grey PNG whose image data is deflate's stored blocks, rows
// unfiltered: no time goes into compression. Holds no C++ object that a
// libpng error could skip.
bool writeStoredRows(PngWriter& w, const GreyImage& grey, std::vector<uint8_t>& out) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &out, writeToVector, flushNothing);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(grey.width), static_cast<png_uint_32>(grey.height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(w.png, 0);
    png_write_info(w.png, w.info);
    for (int32_t y = 0; y < grey.height; ++y)
        png_write_row(w.png, grey.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(grey.width));
    png_write_end(w.png, w.info);
    return true;
}

bool writeStored(const GreyImage& grey, std::vector<uint8_t>& out, ErrorText& error) {
    // The file: the raster, a filter byte a row, block and chunk headers.
    out.reserve(grey.pixels.size() + static_cast<std::size_t>(grey.height) + grey.pixels.size() / 8192 * 17 + 256);
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        std::snprintf(error.text, sizeof error.text, "out of memory");
        return false;
    }
    return writeStoredRows(w, grey, out);
}

}  // namespace

namespace detail {

// Read row by row (an interlaced file pass by pass, each pixel put in its
// place at once): the memory is the raster and one decoded row.
Decoded decodePng(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    // The size from the image header, the first chunk, before libpng sees the file.
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        fail(name, "unreadable PNG: no image header");
    checkImageSize(bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20), name, limits);

    PngReader r;
    r.source.bytes = bytes;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, onError, onWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) fail(name, "unreadable PNG: out of memory");
    RowFormat format;
    if (!readHeader(r, format)) fail(name, std::string("unreadable PNG: ") + r.error.text);
    const uint32_t width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
    checkImageSize(width, height, name, limits);

    const int32_t channels = format.colour ? 3 : 1;
    const std::size_t stepIn = format.wide ? static_cast<std::size_t>(channels) + 1 : static_cast<std::size_t>(channels);
    if (format.rowBytes < (format.wide ? 2 : 1) * stepIn * width) fail(name, "unreadable PNG: unexpected row layout");
    Decoded out{static_cast<int32_t>(width), static_cast<int32_t>(height), channels, {}};
    out.pixels.resize(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(channels));
    // 16-bit samples are read into 16-bit storage, so that they are aligned.
    std::vector<png_uint_16> rowStore((format.rowBytes + 1) / 2);
    auto* row = reinterpret_cast<png_bytep>(rowStore.data());
    for (int pass = 0; pass < format.passes; ++pass) {
        const bool interlaced = format.passes > 1;
        const uint32_t cols = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const uint32_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (cols == 0 || rows == 0) continue;
        for (uint32_t j = 0; j < rows; ++j) {
            if (!readRow(r, row)) fail(name, std::string("unreadable PNG: ") + r.error.text);
            const uint32_t y = interlaced ? PNG_ROW_FROM_PASS_ROW(j, pass) : j;
            for (uint32_t i = 0; i < cols; ++i) {
                const uint32_t x = interlaced ? PNG_COL_FROM_PASS_COL(i, pass) : i;
                uint8_t* dst = out.pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
                const std::size_t at = static_cast<std::size_t>(i) * stepIn;
                for (int32_t c = 0; c < channels; ++c)
                    dst[c] = format.wide ? onWhite(row, at + c, at + channels) : row[at + c];
            }
        }
    }
    return out;
}

std::vector<uint8_t> encodePng(const GreyImage& grey, std::string_view name, PngEncoding encoding) {
    if (grey.width <= 0 || grey.height <= 0 ||
        grey.pixels.size() != static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height))
        fail(name, "cannot encode PNG: the raster does not match its size");
    if (encoding == PngEncoding::stored) {
        std::vector<uint8_t> encoded;
        ErrorText error;
        if (!writeStored(grey, encoded, error)) fail(name, std::string("cannot encode PNG: ") + error.text);
        return encoded;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(grey.width);
    image.height = static_cast<png_uint_32>(grey.height);
    image.format = PNG_FORMAT_GRAY;
    // Written once into room for the largest result: asking for the size
    // first would compress the image twice.
    std::vector<uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = encoded.size();
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, grey.pixels.data(), 0, nullptr))
        fail(name, std::string("cannot encode PNG: ") + image.message);
    encoded.resize(size);
    return encoded;
}

}  // namespace detail
}  // namespace fcc::imageio
