// One extraction on the path a command line asks for: live (the image as it
// is), card copy (cut to even size) or card 600 dpi (resampled to 500 dpi).
#pragma once

#include <cstdint>
#include <vector>

#include "cli/command_line.h"
#include "extract/observer.h"
#include "imageio/image.h"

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

}  // namespace fcc::cli
