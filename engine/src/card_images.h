// Preparation of card fingerprint images: the plain path (cropped to even
// size) and the 600 dpi path (resampled to 500 dpi), each extracted into a
// 600-byte template inside its own configure / extract / release bracket.
#pragma once

#include <cstdint>
#include <span>

#include "extract/driver.h"
#include "extract/observer.h"
#include "session.h"

namespace brellin {

inline constexpr int32_t kCardTemplateSize = 600;

// Bilinear resampling in fixed point, positions in tenths of a source pixel,
// truncating divisions. Where the interpolation would take the right
// neighbour or the row below from beyond the source's last column or row,
// the last column or row is used instead (the source is never read outside).
// Does nothing unless all sizes are positive and both spans hold their
// width x height bytes.
void resampleImage(std::span<const uint8_t> source, int32_t sourceWidth, int32_t sourceHeight,
                   std::span<uint8_t> target, int32_t targetWidth, int32_t targetHeight);

// Template of a card image of any size: the image cut to even width and
// height, then extracted. Returns the extraction status, -1 when the session
// was already configured, or kExtractBadInput when the cut size is outside
// the accepted range or image holds fewer than width x height bytes. The
// session is released on return in every case.
int32_t cardTemplate(EngineSession& session, ExtractionContext& context,
                     std::span<const uint8_t> image, int32_t width, int32_t height,
                     std::span<uint8_t> templateOut, ExtractionObserver* observer = nullptr);

// Template of a card image scanned at 600 dpi: resampled to 500 dpi (each
// side x 500 / 600, rounded down to even), then extracted. Statuses as
// cardTemplate; the observer also receives the resampled image as
// "00_resampled".
int32_t cardTemplate600(EngineSession& session, ExtractionContext& context,
                        std::span<const uint8_t> image, int32_t width, int32_t height,
                        std::span<uint8_t> templateOut, ExtractionObserver* observer = nullptr);

// The size cardTemplate600 resamples a width x height card image to (each
// side x 500 / 600, rounded down to even; computed without overflow).
struct ImageSize {
    int64_t width = 0;
    int64_t height = 0;
};
ImageSize resampledCardSize(int32_t width, int32_t height);

}  // namespace brellin
