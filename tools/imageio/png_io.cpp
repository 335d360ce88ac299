// PNG through libpng's simplified interface (no setjmp in our code).
#include <png.h>

#include <algorithm>
#include <memory>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio {
namespace {

// Ties the png_image's libpng state to this scope, so png_image_free runs on every way out of
// decodePng, including the calls to fail after a read has begun.
struct PngImageGuard {
    png_image* image;
    ~PngImageGuard() { png_image_free(image); }
};

}  // namespace

namespace detail {

Decoded decodePng(std::span<const uint8_t> bytes, std::string_view name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{&image};
    // Only the header is read here; width, height and format are known after it, and no pixel
    // memory has been sized yet.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        fail(name, std::string("unreadable PNG: ") + image.message);
    // Checked before PNG_IMAGE_SIZE sizes any buffer from these values.
    checkDimensions(image.width, image.height, name);
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const int32_t channels = colour ? 3 : 1;
    Decoded out{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), channels, {}};
    // Files of 8 bits per sample: libpng converts to packed grey or RGB and lays any alpha on the
    // white background passed below.
    if ((image.format & PNG_FORMAT_FLAG_LINEAR) == 0) {
        image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        out.pixels.resize(PNG_IMAGE_SIZE(image));
        // Transparent pixels are laid on white, the colour of the background.
        png_color white{255, 255, 255};
        if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr))
            fail(name, std::string("unreadable PNG: ") + image.message);
        return out;
    }
    // 16 bits per sample: read as they are (with alpha, premultiplied), laid
    // on white here and rounded to 8 bits, so that 257 x v gives back v.
    image.format = colour ? PNG_FORMAT_LINEAR_RGB_ALPHA : PNG_FORMAT_LINEAR_Y_ALPHA;
    // With a linear format PNG_IMAGE_SIZE counts bytes of 16-bit samples, so halving it gives the
    // number of uint16_t values.
    std::vector<uint16_t> wide(PNG_IMAGE_SIZE(image) / sizeof(uint16_t));
    if (!png_image_finish_read(&image, nullptr, wide.data(), 0, nullptr))
        fail(name, std::string("unreadable PNG: ") + image.message);
    const std::size_t count = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    out.pixels.resize(count * static_cast<std::size_t>(channels));
    // Each pixel holds its colour samples followed by one alpha sample, so a grey pixel is 2
    // values and a colour one 4.
    const std::size_t step = static_cast<std::size_t>(channels) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t alpha = wide[i * step + static_cast<std::size_t>(channels)];
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
            // Samples are premultiplied, so adding the missing coverage (65535 - alpha) lays them
            // on white; alpha 0 gives 65535, which is white.
            const uint32_t value = std::min<uint32_t>(65535, wide[i * step + c] + (65535 - alpha));
            // Rounded scaling from 16 to 8 bits: v = 100 stored as 25700 gives (6553500 + 32767) /
            // 65535 = 100; the largest numerator, about 16.7 million, fits in uint32_t.
            out.pixels[i * static_cast<std::size_t>(channels) + c] = static_cast<uint8_t>((value * 255 + 32767) / 65535);
        }
    }
    return out;
}

// The first write is given no buffer and only reports the encoded size; the second fills a vector
// of that size. Row stride 0 means packed rows, so pixels must hold width times height bytes.
std::vector<uint8_t> encodePng(const GreyImage& grey, std::string_view name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(grey.width);
    image.height = static_cast<png_uint_32>(grey.height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.pixels.data(), 0, nullptr))
        fail(name, std::string("cannot encode PNG: ") + image.message);
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, grey.pixels.data(), 0, nullptr))
        fail(name, std::string("cannot encode PNG: ") + image.message);
    // Cut back to the byte count the second write reports.
    encoded.resize(size);
    return encoded;
}

}  // namespace detail
}  // namespace fcc::imageio
