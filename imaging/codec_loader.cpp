// The programs' side of the image codecs: PNG, libtiff's TIFF and JPEG are
// decoded by the codecs module, loaded the first time such a file is read.
#include <memory>
#include <stdexcept>

#include "codec_module.h"
#include "decoders.h"
#include "image.h"
#include "common/modules/module_loader.h"

namespace fcc::imageio::detail {
namespace {

// Fetches the codec table from the module named in codec_module.h. A runtime_error from that
// lookup, or a table whose version differs from kFccImageCodecsVersion, is turned by fail into an
// ImageError that names the file.
const FccImageCodecs& codecs(std::string_view name) {
    try {
        const auto* table = static_cast<const FccImageCodecs*>(modules::moduleEntry(kImageCodecsModule, kImageCodecsEntry));
        // Only a table of this exact version is used, because the program calls its function
        // pointers by their position in the struct.
        if (table->version != kFccImageCodecsVersion) throw std::runtime_error("the image codecs module does not fit this program");
        return *table;
    } catch (const std::runtime_error& e) {
        fail(name, e.what());
    }
}

// Deleter that hands a buffer back through the table's release, so memory allocated in the module
// is freed by the module.
struct BufferRelease {
    const FccImageCodecs* table;
    void operator()(FccCodecBuffer* b) const { table->release(b); }
};

Decoded decodeWith(int32_t format, std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    const FccImageCodecs& table = codecs(name);
    const std::string label(name);
    // ReadLimits is flattened into the plain C struct so that no std::optional crosses into the
    // module. With no exactSize the flag is 0 and both sides are 0.
    const FccCodecLimits codecLimits{limits.maxPixels, limits.exactSize ? 1 : 0,
                                     limits.exactSize ? limits.exactSize->width : 0,
                                     limits.exactSize ? limits.exactSize->height : 0};
    FccCodecBuffer buffer{};
    // The module writes its failure reason here, cut to the buffer's size. The reason already
    // begins with the file name, so it is thrown as it stands.
    char message[1024] = "";
    if (!table.decode(format, bytes.data(), bytes.size(), label.c_str(), &codecLimits, &buffer, message,
                      sizeof message))
        throw ImageError(message);
    // Ownership is taken only after a successful decode and before the copy below, so the module's
    // buffer is released even if copying the pixels throws.
    std::unique_ptr<FccCodecBuffer, BufferRelease> owned(&buffer, BufferRelease{&table});
    return Decoded{buffer.width, buffer.height, buffer.channels, std::vector<uint8_t>(buffer.bytes, buffer.bytes + buffer.size)};
}

}  // namespace

// Each public decoder only picks the format code; limits and error handling are shared in
// decodeWith.
Decoded decodePng(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    return decodeWith(FCC_CODEC_PNG, bytes, name, limits);
}
Decoded decodeTiff(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    return decodeWith(FCC_CODEC_TIFF, bytes, name, limits);
}
Decoded decodeJpeg(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    return decodeWith(FCC_CODEC_JPEG, bytes, name, limits);
}

// Encoding uses the same table and buffer hand-off as decoding, and the returned vector is a copy
// of the module's PNG bytes.
std::vector<uint8_t> encodePng(const GreyImage& image, std::string_view name, PngEncoding encoding) {
    const FccImageCodecs& table = codecs(name);
    const std::string label(name);
    FccCodecBuffer buffer{};
    char message[1024] = "";
    if (!table.encodePng(image.pixels.data(), image.width, image.height, static_cast<int32_t>(encoding), label.c_str(), &buffer, message, sizeof message))
        throw ImageError(message);
    std::unique_ptr<FccCodecBuffer, BufferRelease> owned(&buffer, BufferRelease{&table});
    return std::vector<uint8_t>(buffer.bytes, buffer.bytes + buffer.size);
}

}  // namespace fcc::imageio::detail
