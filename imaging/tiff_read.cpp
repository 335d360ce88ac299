// TIFF through libtiff, read from memory; libtiff's messages are kept, not printed.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "decoders.h"
#include "image.h"
#include "on_white.h"

namespace fcc::imageio::detail {
namespace {

// A strip or tile may always be this large, however small the image.
constexpr uint64_t kMaxTiffPiece = 4u << 20;

struct MemoryFile {
    std::span<const uint8_t> bytes;
    toff_t position = 0;
    std::string lastError;
};

// Copies at most what lies between the position and the end of the span and advances by that
// count. A negative size or a position at or past the end returns 0, which libtiff sees as a short
// read.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= file->bytes.size()) return 0;
    const auto available = static_cast<tmsize_t>(file->bytes.size() - file->position);
    const tmsize_t n = size < available ? size : available;
    std::memcpy(buffer, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += static_cast<toff_t>(n);
    return n;
}
// Every write is refused with -1, since the file is opened for reading only.
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
// The offset is taken from the start, from the current position or from the end, depending on
// whence. The position may land beyond the end; reads from there return 0.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    else if (whence == SEEK_END) base = file->bytes.size();
    file->position = base + offset;
    return file->position;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 tells libtiff there is no mapping, so every read goes through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Only the latest error is kept, and each call overwrites the one before. The text is cut at 511
// characters and prefixed with the module name when there is one. userData is the MemoryFile
// passed to the options in decodeTiff.
int keepError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* file = static_cast<MemoryFile*>(userData);
    file->lastError = (module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff hands over colour premultiplied by alpha (opaque: alpha 255);
// transparent parts are laid on white, as with PNG.
uint8_t onWhite(uint32_t premultiplied, uint32_t alpha) {
    return tiffOnWhite(static_cast<uint8_t>(premultiplied), static_cast<uint8_t>(alpha));
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

Decoded decodeTiff(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    MemoryFile file{bytes, 0, {}};
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
    // No single block of libtiff's beyond a strip of the largest image accepted.
    const int64_t largestImage = std::min<int64_t>(limits.maxPixels, int64_t{kMaxSide} * kMaxSide);
    // Eight bytes for each pixel of the largest image allowed, but never below 4 MiB. For example,
    // a maxPixels of 1,000,000 gives 8,000,000 bytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), std::max<int64_t>(8 * largestImage, kMaxTiffPiece));
    const std::string label(name);
    // In the mode string "rm", 'm' stops libtiff from memory-mapping the file, and the mapProc
    // that returns 0 agrees with this.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(label.c_str(), "rm", &file, readProc, writeProc,
                                                            seekProc, closeProc, sizeProc, mapProc,
                                                            unmapProc, options.get()));
    if (!tif) fail(name, "unreadable TIFF: " + file.lastError);
    uint32_t width = 0, height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    checkImageSize(width, height, name, limits);
    uint16_t samplesPerPixel = 1, bitsPerSample = 1, compression = COMPRESSION_NONE;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    // Rows are rounded up to whole bytes. For example, a width of 100 with 3 samples of 16 bits
    // gives (4800 + 7) / 8 = 600 bytes.
    const uint64_t rowBytes = (uint64_t{width} * samplesPerPixel * bitsPerSample + 7) / 8;
    // Only an uncompressed file must hold every row byte. A compressed file can be far smaller
    // than its pixels.
    if (compression == COMPRESSION_NONE) checkDataFits("TIFF pixel data", rowBytes * height, bytes.size(), width, height, name);
    // One strip or tile is decoded at a time: at most a few rows' worth of
    // samples beyond the image (8 bytes a pixel: 16-bit RGBA) is refused.
    const uint64_t piece = TIFFIsTiled(tif.get()) ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
    // The piece may not exceed 8 bytes for each image pixel or 4 MiB, whichever is larger. This
    // stops a small image from declaring a huge strip.
    if (piece > std::max<uint64_t>(8 * uint64_t{width} * height, kMaxTiffPiece))
        fail(name, "unreadable TIFF: a strip or tile of " + std::to_string(piece) + " bytes for " +
                       std::to_string(width) + "x" + std::to_string(height) + " pixels");
    // Grey files stay grey (libtiff hands them over as equal red, green and blue).
    const bool grey = samplesPerPixel == 1 &&
                      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    // Grey gives one channel; everything else becomes three channels of red, green and blue.
    Decoded out{static_cast<int32_t>(width), static_cast<int32_t>(height), grey ? 1 : 3, {}};

    char reason[1024] = "";
    TIFFRGBAImage image{};
    // On failure, reason holds libtiff's explanation of why it cannot convert the file to RGBA.
    if (!TIFFRGBAImageOK(tif.get(), reason) || !TIFFRGBAImageBegin(&image, tif.get(), 0, reason))
        fail(name, std::string("unreadable TIFF: ") + reason);
    // imageEnd is declared after tif, so it is destroyed first and TIFFRGBAImageEnd runs while the
    // TIFF is still open.
    std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> imageEnd(&image);
    image.req_orientation = ORIENTATION_TOPLEFT;
    // Rows top to bottom as stored: read a strip or a row of tiles at a time,
    // so that the 32-bit raster is one band, not the whole image.
    uint32_t band = height;
    // Only rows already stored top to bottom are read in bands. For any other orientation, band
    // stays at the full height and the whole image is read in one call.
    if (image.orientation == ORIENTATION_TOPLEFT) {
        uint32_t rows = 0;
        if (TIFFIsTiled(tif.get()) ? TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &rows)
                                   : TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rows))
            band = std::clamp<uint32_t>(rows, 1, height);
    }
    std::vector<uint32_t> rgba(static_cast<std::size_t>(width) * band);
    out.pixels.resize(static_cast<std::size_t>(width) * height * static_cast<std::size_t>(out.channels));
    // For example, a height of 10 and a band of 4 give tops 0, 4 and 8, reading 4, 4 and 2 rows.
    for (uint32_t top = 0; top < height; top += band) {
        const uint32_t rows = std::min(band, height - top);
        // row_offset moves the read window down to this band, and the band's rows go to the start
        // of rgba.
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, rgba.data(), width, rows)) fail(name, "unreadable TIFF: " + file.lastError);
        const std::size_t count = static_cast<std::size_t>(width) * rows;
        uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(top) * width * static_cast<std::size_t>(out.channels);
        for (std::size_t i = 0; i < count; ++i) {
            if (grey) {
                // A grey pixel arrives with equal red, green and blue, so green alone gives the
                // grey value.
                dst[i] = onWhite(TIFFGetG(rgba[i]), TIFFGetA(rgba[i]));
            } else {
                dst[3 * i] = onWhite(TIFFGetR(rgba[i]), TIFFGetA(rgba[i]));
                dst[3 * i + 1] = onWhite(TIFFGetG(rgba[i]), TIFFGetA(rgba[i]));
                dst[3 * i + 2] = onWhite(TIFFGetB(rgba[i]), TIFFGetA(rgba[i]));
            }
        }
    }
    return out;
}

}  // namespace fcc::imageio::detail
