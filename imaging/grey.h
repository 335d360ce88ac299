// The single conversion from a decoded picture to the grey raster.
#pragma once

#include "decoders.h"
#include "image.h"

namespace fcc::imageio::detail {

GreyImage toGrey(Decoded decoded);

}  // namespace fcc::imageio::detail
