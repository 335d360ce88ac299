// The tools' image reader on arbitrary file bytes. The reader recognises the
// format by its first bytes; the four targets share this body and differ in
// their seeds (one format each). A bad file must end in ImageError (a
// message for the user), never in another exception; a good one gives
// exactly width x height pixels.
#include <exception>
#include <string>

#include "harness.h"
#include "imageio/image.h"

namespace fcc::fuzz {

namespace {

void readAny(std::string_view target, Input input) {
    try {
        const imageio::GreyImage grey = imageio::decodeGreyImage(input, "fuzz input");
        if (grey.width <= 0 || grey.height <= 0 ||
            grey.pixels.size() !=
                static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height)) {
            contractBroken(target, "the grey raster does not match its size");
        }
    } catch (const imageio::ImageError&) {
        // refused with a message: fine
    } catch (const std::exception& error) {
        contractBroken(target, std::string("escaped exception: ") + error.what());
    }
}

}  // namespace

void fuzzReadBmp(Input input) { readAny("BMP reader", input); }
void fuzzReadPnm(Input input) { readAny("PGM reader", input); }
void fuzzReadPng(Input input) { readAny("PNG reader", input); }
void fuzzReadTiff(Input input) { readAny("TIFF reader", input); }

}  // namespace fcc::fuzz
