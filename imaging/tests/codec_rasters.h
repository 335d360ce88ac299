// The rasters the Linux build reads from the files of codec_fixtures.cpp
// (imaging_image_io_test prints this table again when a raster changes).
#pragma once

#include "codec_fixtures.h"

namespace fcc::codecfixtures {

// One row per name in losslessFixtures, in the format that tableLine prints. grey8.png, the
// interlaced grey PNG and every grey TIFF share a digest because they encode the same 8-bit sample
// pattern; interlacing and TIFF compression must not change the decoded raster. rgb8.png and the
// RGB TIFFs share one for the same reason.
inline constexpr RecordedRaster kLinuxRasters[] = {
    {"grey8.png", 37, 23, 0xf8550be1765e6ec5ull},
    {"grey1.png", 37, 23, 0x0ae08946064d519dull},
    {"grey4.png", 37, 23, 0xe7faf357834b5885ull},
    {"grey16.png", 37, 23, 0x2b223536ebdb33eaull},
    {"grey8-interlaced.png", 37, 23, 0xf8550be1765e6ec5ull},
    {"grey8-trns.png", 37, 23, 0x6f982a6677443ecfull},
    {"grey-alpha8.png", 256, 256, 0xa3e9184eab6881eeull},
    {"grey-alpha16.png", 37, 23, 0x8eb9f0b39840213aull},
    {"palette8.png", 37, 23, 0x89e3b30ddbb2b49aull},
    {"palette4.png", 37, 23, 0xfded3d62bd86a78dull},
    {"palette8-trns.png", 37, 23, 0xc57ccb6192b2b04eull},
    {"rgb8.png", 37, 23, 0xeef9c1eb481a4481ull},
    {"rgb16.png", 37, 23, 0x57096dd77508e9feull},
    {"rgba8.png", 37, 23, 0x9c40b84d6131239eull},
    {"rgba16.png", 37, 23, 0x0d5bdc47297c55c1ull},
    {"grey-lzw.tif", 37, 23, 0xf8550be1765e6ec5ull},
    {"rgb-lzw.tif", 37, 23, 0xeef9c1eb481a4481ull},
    {"grey-deflate.tif", 37, 23, 0xf8550be1765e6ec5ull},
    {"rgb-deflate.tif", 37, 23, 0xeef9c1eb481a4481ull},
    {"grey-packbits.tif", 37, 23, 0xf8550be1765e6ec5ull},
    {"rgb-packbits.tif", 37, 23, 0xeef9c1eb481a4481ull},
};

}  // namespace fcc::codecfixtures
