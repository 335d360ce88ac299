// One extraction on the path a command line asks for: live (the image as it
// is), card copy (cut to even size) or card 600 dpi (resampled to 500 dpi).
#pragma once

#include <cstdint>
#include <vector>

#include "common/cli/command_line.h"
#include "extract/observer.h"
#include "imaging/image.h"
#include "records.h"

namespace fcc::cli {

enum class ExtractPath { Live, CardCopy, Card600 };

// --card-copy or --card600 (not both), else the live path.
ExtractPath extractPathOption(const Arguments& args);

struct Extraction {
    int32_t status = 0;
    int32_t length = 0;
    std::vector<uint8_t> record;    // the whole template (template size bytes)
    imageio::GreyImage picture;     // the image the template's coordinates refer to
};

// Card paths always make 600-byte templates; the live path makes templateSize.
Extraction runExtraction(const imageio::GreyImage& image, ExtractPath path, int32_t templateSize,
                         brellin::ExtractionObserver* observer = nullptr);

// Text for an extraction status.
std::string extractionStatusText(int32_t status);

// What a template file holds: the engine template as it is, or an ISO
// 19794-2:2005 or ANSI 378-2004 record of it.
struct TemplateOutput {
    brellin::records::Format format = brellin::records::Format::Native;
    int32_t dpi = 500;           // the resolution a record states
    int32_t fingerPosition = 0;  // 0..10, 0 = unknown
};

// --format native|iso|ansi, --dpi N and --finger N (the last two for records only).
TemplateOutput templateOutputOption(const Arguments& args);

// The file name extension of a format: tpl, iso or ansi.
const char* templateFileExtension(brellin::records::Format format);

// The template file of a successful extraction: the whole engine template,
// or a record for the image its coordinates refer to.
std::vector<uint8_t> templateFileBytes(const Extraction& extraction, const TemplateOutput& output);

}  // namespace fcc::cli
