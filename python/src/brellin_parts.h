// The parts of the brellin module, one file each: image reading,
// extraction and templates, matching, the five exports, batch calls.
#pragma once

#include <optional>
#include <vector>

#include "brellin/extraction.h"
#include "brellin/template_file.h"
#include "common.h"

namespace fcc::python {

// A template as the module hands it out: the engine template (file.bytes),
// where it came from (file.format, a record's finger and image size) and,
// for an extraction, the image its coordinates refer to.
struct Template {
    cli::TemplateFile file;
    std::optional<imageio::RasterSize> picture;
};

// "live", "card-copy" or "card600"; anything else throws ModuleError.
cli::ExtractPath extractPathOf(const std::string& name);
// 256, 400 or 600; anything else throws ModuleError.
int32_t checkedTemplateSize(int64_t size);

// One extraction as `brellin extract` makes it (no GIL needed); an image the
// engine refuses throws ModuleError with the engine's status.
Template extractTemplate(const imageio::GreyImage& image, cli::ExtractPath path, int32_t templateSize);

// The engine template of a Template, or of bytes (an engine template, an
// ISO or ANSI record) as `brellin match` reads a file. Needs the GIL.
std::vector<uint8_t> engineTemplateOf(py::handle object, const char* what);

// One comparison as `brellin match` makes it (no GIL needed).
struct MatchOutcome {
    int32_t status = 0;
    int32_t score = 0;
    int32_t pairs = 0;
    int32_t grade = 0;
};
MatchOutcome compareTemplates(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

// An image file read as `brellin extract` reads it (no GIL needed).
imageio::GreyImage readImageFile(const std::string& path, const std::optional<std::string>& rawSize);

void addImageReading(py::module_& module);
void addTemplates(py::module_& module);
void addMatching(py::module_& module);
void addExports(py::module_& module);
void addBatch(py::module_& module);

}  // namespace fcc::python
