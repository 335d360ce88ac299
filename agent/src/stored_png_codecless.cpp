/*
 * Routes storedPng to the agent's own stored-block writer.
 */
#include "stored_png.h"

namespace fcc::agent {

std::vector<uint8_t> storedPng(const imageio::GreyImage& image) { return writeStoredPng(image); }

}  // namespace fcc::agent
