#include "session.h"

namespace {

constexpr int32_t kBlockSize = 8;

}  // namespace

namespace brellin {

int32_t nearMargin(int32_t length) {
    const int32_t r = length % kBlockSize;
    return (2 * kBlockSize - r) / 2;
}

int32_t paddedLength(int32_t length) {
    const int32_t r = length % kBlockSize;
    int32_t padded = length + 2 * nearMargin(length);
    if (r % 2 != 0) {
        padded += 1;
    }
    return padded;
}

int32_t configureSession(EngineSession& session, int32_t width, int32_t height,
                         int32_t resolution, int32_t templateSize) {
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
    if (templateSize == 256) {
        session.templateSize = 256;
        session.minutiaLimit = 62;
    } else if (templateSize == 600) {
        session.templateSize = 600;
        session.minutiaLimit = 140;
    } else {
        session.templateSize = 400;
        session.minutiaLimit = 80;
    }
    session.configured = 1;
    return 0;
}

int32_t releaseSession(EngineSession& session) {
    session.configured = 0;
    return 0;
}

}  // namespace brellin
