/*
 * Derives the geometry of an extraction session from the image size: a margin on each side, a
 * padded length that is a whole number of 8-pixel blocks, and the block grid. configureSession
 * fills these fields once, and refuses while the configured flag is set until releaseSession
 * clears it. acceptableSession recomputes each derived field and compares it with the stored one.
 */
#include "session.h"

#include "template.h"

namespace {

constexpr int32_t kBlockSize = 8;

}  // namespace

namespace brellin {

int32_t nearMargin(int32_t length) {
    // For example, length 260 gives r = 4 and a margin of (16 - 4) / 2 = 6, and length 256 gives r
    // = 0 and a margin of 8.
    const int32_t r = length % kBlockSize;
    return (2 * kBlockSize - r) / 2;
}

int32_t paddedLength(int32_t length) {
    // Sizes near the ends of the int32 range wrap instead of overflowing;
    // such a session is refused before any raster is made for it.
    const int32_t r = length % kBlockSize;
    // Margins go on both sides: 260 + 2 * 6 = 272, which is 34 blocks.
    uint32_t padded = static_cast<uint32_t>(length) + 2u * static_cast<uint32_t>(nearMargin(length));
    // With an odd remainder, the halving in nearMargin rounds down and the two margins fall one
    // short of 16 - r; the extra pixel restores a multiple of 8. For example, 261 gives margin 5
    // and 261 + 10 + 1 = 272.
    if (r % 2 != 0) {
        padded += 1u;
    }
    return static_cast<int32_t>(padded);
}

int32_t configureSession(EngineSession& session, int32_t width, int32_t height,
                         int32_t resolution, int32_t templateSize) {
    // Both fields are set before the check, which is why they change even when the call returns
    // -1.
    session.everConfigured = 1;
    session.resolution = resolution;
    if (session.configured == 1) {
        return -1;
    }
    session.width = width;
    session.height = height;
    session.leftMargin = nearMargin(width);
    session.topMargin = nearMargin(height);
    session.paddedWidth = paddedLength(width);
    session.paddedHeight = paddedLength(height);
    session.blockColumns = session.paddedWidth / kBlockSize;
    session.blockRows = session.paddedHeight / kBlockSize;
    // Any template size other than 256 or 600 falls back to 400.
    session.templateSize = (templateSize == 256 || templateSize == 600) ? templateSize : 400;
    session.minutiaLimit = minutiaLimitFor(session.templateSize);
    session.configured = 1;
    return 0;
}

int32_t releaseSession(EngineSession& session) {
    // Only the flag is cleared; the geometry fields keep their last values.
    session.configured = 0;
    return 0;
}

}  // namespace brellin

namespace brellin {

bool acceptableImageSize(int32_t width, int32_t height) {
    return width >= kMinImageSide && width <= kMaxImageSide && height >= kMinImageSide &&
           height <= kMaxImageSide;
}

// Because every derived field is recomputed from width and height, a session whose fields were set
// apart from configureSession fails as soon as one of them differs.
bool acceptableSession(const EngineSession& session) {
    if (!acceptableImageSize(session.width, session.height)) {
        return false;
    }
    const bool knownSize = session.templateSize == 256 || session.templateSize == 400 ||
                           session.templateSize == 600;
    return knownSize && session.minutiaLimit == minutiaLimitFor(session.templateSize) &&
           session.leftMargin == nearMargin(session.width) &&
           session.topMargin == nearMargin(session.height) &&
           session.paddedWidth == paddedLength(session.width) &&
           session.paddedHeight == paddedLength(session.height) &&
           session.blockColumns == session.paddedWidth / kBlockSize &&
           session.blockRows == session.paddedHeight / kBlockSize;
}

}  // namespace brellin
