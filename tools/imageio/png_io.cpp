// PNG through libpng's simplified interface (no setjmp in our code).
#include <png.h>

#include <memory>

#include "decoders.h"
#include "image.h"

namespace fcc::imageio {
namespace {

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
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        fail(name, std::string("unreadable PNG: ") + image.message);
    checkDimensions(image.width, image.height, name);
    const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    Decoded out{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), colour ? 3 : 1, {}};
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // Transparent pixels are laid on white, the colour of the background.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr))
        fail(name, std::string("unreadable PNG: ") + image.message);
    return out;
}

}  // namespace detail

void writePng(const std::filesystem::path& path, const GreyImage& grey) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(grey.width);
    image.height = static_cast<png_uint_32>(grey.height);
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.pixels.data(), 0, nullptr))
        throw ImageError(path.string() + ": cannot encode PNG: " + image.message);
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, grey.pixels.data(), 0, nullptr))
        throw ImageError(path.string() + ": cannot encode PNG: " + image.message);
    encoded.resize(size);
    writeFileBytes(path, encoded);
}

}  // namespace fcc::imageio
