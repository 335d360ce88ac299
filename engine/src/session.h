// Geometry of one extraction: image size, white margins, padded size and
// block grid, template size and minutiae limit.
#pragma once

#include <cstdint>

namespace brellin {

struct EngineSession {
    int32_t width = 0;
    int32_t height = 0;
    int32_t resolution = 0;
    int32_t leftMargin = 0;
    int32_t topMargin = 0;
    int32_t paddedWidth = 0;
    int32_t paddedHeight = 0;
    int32_t blockColumns = 0;
    int32_t blockRows = 0;
    int32_t templateSize = 0;
    int32_t minutiaLimit = 0;
    int32_t configured = 0;
    int32_t everConfigured = 0;

    int32_t halfWidth() const { return paddedWidth / 2; }
    int32_t halfHeight() const { return paddedHeight / 2; }
};

// Margin on the near side (left or top) of an axis of the given length.
int32_t nearMargin(int32_t length);
// Padded length of an axis: always a multiple of 8, two blocks more than
// the whole blocks of the image.
int32_t paddedLength(int32_t length);

// Status -1 when the session is already configured (only everConfigured and
// resolution change then); 0 otherwise.
int32_t configureSession(EngineSession& session, int32_t width, int32_t height,
                         int32_t resolution, int32_t templateSize);
int32_t releaseSession(EngineSession& session);

// Image sizes the engine extracts from, on each axis. Below the minimum the
// stages' windows have too little image to work on; above the maximum a
// minutia coordinate (from the image centre, margins included) would no
// longer fit the template's 9-bit magnitude.
inline constexpr int32_t kMinImageSide = 64;
inline constexpr int32_t kMaxImageSide = 1000;

bool acceptableImageSize(int32_t width, int32_t height);
// True when the session is configured for an acceptable size and every
// derived field (margins, padded size, block grid, template size and
// limit) is the one configureSession computes for it.
bool acceptableSession(const EngineSession& session);

}  // namespace brellin
