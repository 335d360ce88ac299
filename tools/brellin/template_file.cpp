/*
 * Turns template files of any supported kind into engine templates and back out again.
 * loadTemplateFile reads the file and passes its bytes to decodeTemplateBytes. That function lets
 * decodeRecord detect the format and decode the chosen view, and turns any failure into an
 * ImageError. convertedTemplateBytes goes the other way: it needs an image size, which is the one
 * passed in, else the record's own size, else one derived by sizeFromCentre from an engine
 * template.
 */
#include "brellin/template_file.h"

#include "brellin/extraction.h"
#include "template.h"
#include "common/cli/utf8_path.h"

namespace fcc::cli {

TemplateFile loadTemplateFile(const std::string& path, int32_t viewIndex, int32_t templateSize) {
    const std::vector<uint8_t> bytes = imageio::readFileBytes(cli::pathFromUtf8(path));
    return decodeTemplateBytes(bytes, path, viewIndex, templateSize);
}

TemplateFile decodeTemplateBytes(std::span<const uint8_t> bytes, const std::string& name, int32_t viewIndex,
                                 int32_t templateSize) {
    brellin::records::DecodeSettings settings;
    settings.viewIndex = viewIndex;
    settings.templateSize = templateSize;
    const brellin::records::DecodedTemplate decoded = brellin::records::decodeRecord(bytes, settings);
    // The suffix names the detected record format, so the message says which decoder refused the
    // bytes; it stays empty for any other format.
    if (!decoded.outcome.ok()) {
        const char* kind = decoded.format == brellin::records::Format::Iso2005    ? " (ISO 19794-2 record)"
                           : decoded.format == brellin::records::Format::Ansi2004 ? " (ANSI 378 record)"
                                                                                  : "";
        throw imageio::ImageError(name + kind + ": " + decoded.outcome.message);
    }
    return {decoded.bytes,          decoded.format,         decoded.recordMinutiae, decoded.droppedMinutiae,
            decoded.fingerPosition, decoded.width,          decoded.height};
}

imageio::RasterSize sizeFromCentre(std::span<const uint8_t> engineTemplate) {
    // Each centre coordinate is a little-endian 16-bit value, low byte first. For example, bytes
    // 0x7C 0x00 give 124, and so a width of 248.
    const int32_t centreX = engineTemplate[brellin::kCentreXOffset] | (engineTemplate[brellin::kCentreXOffset + 1] << 8);
    const int32_t centreY = engineTemplate[brellin::kCentreYOffset] | (engineTemplate[brellin::kCentreYOffset + 1] << 8);
    imageio::RasterSize size{2 * centreX, 2 * centreY};
    const int32_t count = engineTemplate[brellin::kMinutiaCountOffset];
    for (int32_t k = 0; k < count; ++k) {
        // Where an entry sits depends on the template's total size, so entryOffset is given the
        // span's length.
        const auto m = brellin::decodeMinutia(engineTemplate.data() + brellin::entryOffset(static_cast<int32_t>(engineTemplate.size()), k));
        // Any minutia with x at or beyond centreX makes the width odd: with centreX 124 the width
        // is 248, or 249 once such a minutia exists. The height follows the same rule from y.
        if (m.x >= centreX) size.width = 2 * centreX + 1;
        if (m.y >= centreY) size.height = 2 * centreY + 1;
    }
    return size;
}

std::vector<uint8_t> convertedTemplateBytes(const TemplateFile& in, const TemplateOutput& output,
                                            std::optional<imageio::RasterSize> imageSize) {
    // Native output needs no image size, so the stored bytes are returned as they are.
    if (output.format == brellin::records::Format::Native) return in.bytes;
    // A record read gives its image at 500 dpi; an engine template only its centre.
    const imageio::RasterSize size = imageSize                                          ? *imageSize
                                     : in.format == brellin::records::Format::Native ? sizeFromCentre(in.bytes)
                                                                                      : imageio::RasterSize{in.width, in.height};
    // Only the record and the picture size are filled in; templateFileBytes builds the output from
    // these alone.
    Extraction extraction;
    extraction.record = in.bytes;
    extraction.picture.width = size.width;
    extraction.picture.height = size.height;
    return templateFileBytes(extraction, output);
}

}  // namespace fcc::cli
