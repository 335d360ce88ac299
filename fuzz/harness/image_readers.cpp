// The tools' image readers on arbitrary file bytes: the grey reader of the
// images and the colour reader of card scans. Both recognise the format by
// its first bytes; the five targets share this body and differ in their seeds
// (one format each). A bad file must end in ImageError (a message for the
// user), never in another exception; a good one gives exactly width x height
// pixels.
#include <exception>
#include <string>

#include "harness.h"
#include "imaging/card_scan.h"
#include "imaging/image.h"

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
    try {
        const imageio::ColourImage card = imageio::readCardScan(input, "fuzz input");
        if (card.width <= 0 || card.height <= 0 ||
            card.rgb.size() != 3 * static_cast<std::size_t>(card.width) * static_cast<std::size_t>(card.height)) {
            contractBroken(target, "the card raster does not match its size");
        }
    } catch (const imageio::ImageError&) {
    } catch (const std::exception& error) {
        contractBroken(target, std::string("escaped exception from the card reader: ") + error.what());
    }
}

}  // namespace

void fuzzReadBmp(Input input) { readAny("BMP reader", input); }
void fuzzReadPnm(Input input) { readAny("PGM reader", input); }
void fuzzReadPng(Input input) { readAny("PNG reader", input); }
void fuzzReadTiff(Input input) { readAny("TIFF reader", input); }
void fuzzReadJpeg(Input input) { readAny("JPEG reader", input); }

}  // namespace fcc::fuzz
