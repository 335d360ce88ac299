#include "brellin/template_file.h"

#include "imageio/image.h"

namespace fcc::cli {

TemplateFile loadTemplateFile(const std::string& path, int32_t viewIndex, int32_t templateSize) {
    const std::vector<uint8_t> bytes = imageio::readFileBytes(path);
    brellin::records::DecodeSettings settings;
    settings.viewIndex = viewIndex;
    settings.templateSize = templateSize;
    const brellin::records::DecodedTemplate decoded = brellin::records::decodeRecord(bytes, settings);
    if (!decoded.outcome.ok()) {
        const char* kind = decoded.format == brellin::records::Format::Iso2005    ? " (ISO 19794-2 record)"
                           : decoded.format == brellin::records::Format::Ansi2004 ? " (ANSI 378 record)"
                                                                                  : "";
        throw imageio::ImageError(path + kind + ": " + decoded.outcome.message);
    }
    return {decoded.bytes,          decoded.format,         decoded.recordMinutiae, decoded.droppedMinutiae,
            decoded.fingerPosition, decoded.width,          decoded.height};
}

}  // namespace fcc::cli
