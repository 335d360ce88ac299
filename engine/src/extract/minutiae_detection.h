// Minutiae detection: skeleton repair and labelling of endings,
// bifurcations and crossings, in place. The repairs are made block by
// block, the block with the fewest labelled points first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/bifurcation_cleaning.h"
#include "extract/gap_joining.h"
#include "extract/ridge_following.h"
#include "extract/skeleton_labels.h"
#include "extract/spur_removal.h"

namespace brellin {

// paddedImage: paddedWidth x paddedHeight skeleton (1 = ridge); becomes the
// labelled skeleton. directionClasses is not used by this stage. A buffer
// smaller than the stated size is left untouched.
void detectMinutiae(int32_t paddedWidth, int32_t paddedHeight, int32_t blockColumns,
                    int32_t blockRows, std::span<uint8_t> paddedImage,
                    std::span<const uint8_t> directionClasses);

// The same with a working buffer of the caller's (its contents are not
// kept; its capacity is reused from call to call).
void detectMinutiae(int32_t paddedWidth, int32_t paddedHeight, int32_t blockColumns,
                    int32_t blockRows, std::span<uint8_t> paddedImage,
                    std::span<const uint8_t> directionClasses, std::vector<uint8_t>& scratch);

// The repairs of one block's window, followed by the relabelling of the
// window widened by 10 pixels.
void repairBlockWindow(const SkeletonImage& image, PixelWindow window);

}  // namespace brellin
