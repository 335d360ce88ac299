/*
 * Produces storedPng with the shared PNG encoder, asking it for stored deflate blocks.
 */
#include "imaging/decoders.h"
#include "stored_png.h"

namespace fcc::agent {

std::vector<uint8_t> storedPng(const imageio::GreyImage& image) {
    return imageio::detail::encodePng(image, "image", imageio::detail::PngEncoding::stored);
}

}  // namespace fcc::agent
