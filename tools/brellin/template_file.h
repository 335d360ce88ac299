// Template files of every kind the tools read, told apart by their bytes:
// engine templates (400 or 600 bytes) and ISO 19794-2:2005 or ANSI 378-2004
// finger minutiae records, the latter turned into engine templates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "records.h"

namespace fcc::cli {

struct TemplateFile {
    std::vector<uint8_t> bytes;  // the engine template
    brellin::records::Format format = brellin::records::Format::Native;
    int32_t recordMinutiae = 0;   // minutiae of the record's view
    int32_t droppedMinutiae = 0;  // left out to fit the engine template
    int32_t fingerPosition = 0;   // a record's finger position
    int32_t width = 0;            // a record's image at 500 dpi; twice an engine template's centre
    int32_t height = 0;
};

// The engine template of a file; a record's finger view viewIndex. Throws
// imageio::ImageError naming the file and the problem.
// templateSize: for records, the engine template form (0: the smallest that
// holds the view).
TemplateFile loadTemplateFile(const std::string& path, int32_t viewIndex = 0, int32_t templateSize = 0);

// The same for bytes already in memory; name is used in messages.
TemplateFile decodeTemplateBytes(std::span<const uint8_t> bytes, const std::string& name, int32_t viewIndex = 0,
                                 int32_t templateSize = 0);

// The image size of an engine template that holds no size of its own: twice
// its centre, one more where a minutia lies on the last column or row.
imageio::RasterSize sizeFromCentre(std::span<const uint8_t> engineTemplate);

struct TemplateOutput;
// The template of a file as output.format (native: its engine template as it
// is). A record states imageSize, else the image the template was read with:
// a record's own at 500 dpi, an engine template's from its centre. Throws
// imageio::ImageError when the template cannot be written as a record.
std::vector<uint8_t> convertedTemplateBytes(const TemplateFile& in, const TemplateOutput& output,
                                            std::optional<imageio::RasterSize> imageSize = std::nullopt);

}  // namespace fcc::cli
