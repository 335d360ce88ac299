// Extraction of many images into a folder of template files, on several
// threads, with a progress bar on a terminal and a summary at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brellin/extraction.h"

namespace fcc::cli {

struct BatchSettings {
    std::vector<std::filesystem::path> images;  // in the order given
    std::filesystem::path outputDir;
    std::optional<std::string> rawSize;         // --size WxH: bare grey bytes
    ExtractPath path = ExtractPath::Live;
    int32_t templateSize = 400;
    TemplateOutput output;
    int32_t threads = 0;                        // 0 = every core
    bool progress = false;
};

// The images of the command line: files as given, folders as the image
// files directly inside them (bmp, pgm, pnm, png, tif, tiff; raw with
// --size), sorted by name. Throws imageio::ImageError for a path that is
// neither, or when no image is found.
std::vector<std::filesystem::path> collectImages(const std::vector<std::string>& arguments, bool rawImages);

// OUTDIR/<image name without extension>.<format extension> per image.
// Throws UsageError when two images would write the same file.
std::vector<std::filesystem::path> batchOutputFiles(const std::vector<std::filesystem::path>& images,
                                                    const std::filesystem::path& outputDir,
                                                    brellin::records::Format format);

// Runs the batch and prints the summary; returns the exit status: 0 all
// done, 1 some image refused (unreadable, or no template), 2 an output file
// could not be written.
int runBatchExtraction(const BatchSettings& settings);

}  // namespace fcc::cli
