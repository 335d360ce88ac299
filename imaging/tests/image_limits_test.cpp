// The readers' limits: every format refuses a size beyond the pixel budget,
// beyond what an uncompressed file holds, or other than the size asked for,
// from its header, before the raster is allocated; an accepted image costs
// its raster and a few rows. Allocations are counted by this program's own
// malloc (it forwards to the C library's), so the proof takes no timing and
// no process-wide memory figure.
#include <gtest/gtest.h>
#include <malloc.h>
#include <png.h>
#include <tiffio.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "card_files.h"
#include "image_files.h"
#include "imaging/card_scan.h"
#include "imaging/decoders.h"
#include "imaging/image.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FCC_COUNTED_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define FCC_COUNTED_MALLOC 0
#endif
#endif
#ifndef FCC_COUNTED_MALLOC
#define FCC_COUNTED_MALLOC 1
#endif

namespace {

// While armed: the largest single request, and the peak of the bytes held
// above what was held when the count began.
struct AllocationCount {
    std::atomic<bool> armed{false};
    std::atomic<int64_t> held{0};
    std::atomic<int64_t> peak{0};
    std::atomic<std::size_t> largest{0};
};
AllocationCount counter;

}  // namespace

#if FCC_COUNTED_MALLOC
// Exported, so that the libraries' calls come here too.
#define FCC_EXPORTED __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

static void noteAllocation(void* p, std::size_t requested) {
    if (!p || !counter.armed.load(std::memory_order_relaxed)) return;
    const auto now = counter.held.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                     static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = counter.peak.load();
    while (now > peak && !counter.peak.compare_exchange_weak(peak, now)) {
    }
    std::size_t largest = counter.largest.load();
    while (requested > largest && !counter.largest.compare_exchange_weak(largest, requested)) {
    }
}
static void noteRelease(void* p) {
    if (p && counter.armed.load(std::memory_order_relaxed))
        counter.held.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}

FCC_EXPORTED void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    noteAllocation(p, n);
    return p;
}
FCC_EXPORTED void* calloc(std::size_t count, std::size_t n) {
    void* p = __libc_calloc(count, n);
    noteAllocation(p, count * n);
    return p;
}
FCC_EXPORTED void* realloc(void* old, std::size_t n) {
    noteRelease(old);
    void* p = __libc_realloc(old, n);
    noteAllocation(p, n);
    return p;
}
FCC_EXPORTED void free(void* p) {
    noteRelease(p);
    __libc_free(p);
}
FCC_EXPORTED void* memalign(std::size_t alignment, std::size_t n) {
    void* p = __libc_memalign(alignment, n);
    noteAllocation(p, n);
    return p;
}
FCC_EXPORTED void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
FCC_EXPORTED int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace {

namespace fs = std::filesystem;
using namespace fcc::imageio;
using fcc::imagefiles::Bytes;
namespace files = fcc::imagefiles;

struct Cost {
    std::size_t largest = 0;  // largest single allocation
    int64_t peak = 0;         // most bytes held at once
};

// What running f allocates (an exception thrown by f is kept in error).
Cost measure(const std::function<void()>& f, std::string* error = nullptr) {
    counter.held = 0;
    counter.peak = 0;
    counter.largest = 0;
    counter.armed = true;
    try {
        f();
    } catch (const ImageError& e) {
        counter.armed = false;
        if (!error) throw;
        *error = e.what();
    }
    counter.armed = false;
    return Cost{counter.largest.load(), counter.peak.load()};
}

#define FCC_SKIP_WITHOUT_COUNTING()                                                            \
    do {                                                                                        \
        if (!FCC_COUNTED_MALLOC) GTEST_SKIP() << "allocations are not counted under a sanitizer"; \
    } while (false)

// Every crafted file: refused by both readers, the message names the file
// and the size, and nothing near the claimed raster was allocated.
struct Bomb {
    const char* name;
    Bytes bytes;
    const char* message;  // besides the file name
};

std::vector<Bomb> bombs() {
    using namespace files;
    return {
        {"deep.png", pngBomb(8192, 8192, 16, 6), "8192x8192 pixels exceeds the 40 megapixel limit"},
        {"wide.png", pngBomb(16384, 4096, 8, 0), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"long.png", pngBomb(1, 1u << 30, 8, 0), "1x1073741824 pixels: a side may have at most 16384"},
        {"claims.pgm", pgmBomb(16384, 4096, 72 * 1024), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"short.pgm", pgmBomb(6000, 6000, 72 * 1024), "PNM pixel data is cut short: 6000x6000 pixels need 36000000 bytes"},
        {"plain.pgm", [] {
             Bytes b;
             appendText(b, "P2\n6000 6000\n255\n");
             appendText(b, std::string(72 * 1024, '7'));
             return b;
         }(), "6000x6000 pixels need 71999999 bytes"},
        {"claims.ppm", [] {
             Bytes b;
             appendText(b, "P6\n5000 5000\n255\n");
             b.resize(b.size() + 72 * 1024, 1);
             return b;
         }(), "5000x5000 pixels need 75000000 bytes"},
        {"huge.bmp", bmpBomb(30000, 30000, 1024), "30000x30000 pixels: a side may have at most 16384"},
        {"claims.bmp", bmpBomb(16384, 4096, 1024), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"short.bmp", bmpBomb(6000, 6000, 72 * 1024), "6000x6000 pixels need 108000000 bytes"},
        {"plain.tif", tiffGrey(16384, 4096, 1, Bytes(72 * 1024, 0x80)), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"short.tif", tiffGrey(6000, 6000, 1, Bytes(72 * 1024, 0x80)), "6000x6000 pixels need 36000000 bytes"},
        {"lzw.tif", tiffGrey(16384, 4096, 5, Bytes(72 * 1024, 0x80)), "16384x4096 pixels exceeds the 40 megapixel limit"},
        {"deflate.tif", tiffGrey(10000, 10000, 8, Bytes(1024, 0x80)), "10000x10000 pixels exceeds the 40 megapixel limit"},
        {"huge.jpg", jpegBomb(65000, 65000), "65000x65000 pixels: a side may have at most 16384"},
        {"claims.jpg", jpegBomb(16384, 4096), "16384x4096 pixels exceeds the 40 megapixel limit"},
    };
}

TEST(ReadLimits, BombsAreRefusedFromTheHeaderBeforeTheRasterIsAllocated) {
    for (const auto& bomb : bombs()) {
        SCOPED_TRACE(bomb.name);
        for (const bool card : {false, true}) {
            std::string error;
            const Cost cost = measure(
                [&] {
                    if (card)
                        (void)readCardScan(bomb.bytes, bomb.name);
                    else
                        (void)decodeGreyImage(bomb.bytes, bomb.name);
                },
                &error);
            EXPECT_EQ(error.rfind(std::string(bomb.name) + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(bomb.message), std::string::npos) << error;
            // libtiff and libjpeg read their headers in a few small blocks.
            if (FCC_COUNTED_MALLOC) {
                EXPECT_LT(cost.largest, 256u * 1024) << error;
            }
        }
    }
}

// The same files given as files: refused alike, the raw size before the file is read.
TEST(ReadLimits, FilesAndRawSizesAreRefusedAlike) {
    const fs::path dir = fs::temp_directory_path() / ("fcc_limits_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Bytes png = files::pngBomb(8192, 8192, 16, 6);
    writeFileBytes(dir / "live.png", png);
    try {
        (void)readGreyImage(dir / "live.png", std::nullopt, ReadLimits{kDefaultPixelBudget, RasterSize{248, 292}});
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("live.png: 8192x8192 pixels, the image must be 248x292"), std::string::npos)
            << e.what();
    }
    // A raw file of the right length for a size beyond the budget, or the wrong length.
    writeFileBytes(dir / "a.raw", Bytes(1000, 1));
    const struct {
        RasterSize size;
        ReadLimits limits;
        const char* message;
    } raws[] = {
        {{100, 10}, {999, std::nullopt}, "100x10 pixels exceeds the limit of 999 pixels"},
        {{100, 10}, {kDefaultPixelBudget, RasterSize{248, 292}}, "100x10 pixels, the image must be 248x292"},
        {{20000, 20000}, {}, "a side may have at most 16384"},
        {{248, 292}, {}, "needs 72416 bytes, file has 1000"},
    };
    for (const auto& r : raws) {
        SCOPED_TRACE(r.message);
        std::string error;
        (void)measure([&] { (void)readGreyImage(dir / "a.raw", r.size, r.limits); }, &error);
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
    }
    EXPECT_EQ(readGreyImage(dir / "a.raw", RasterSize{100, 10}, ReadLimits{1000, RasterSize{100, 10}}).pixels,
              Bytes(1000, 1));
    fs::remove_all(dir);
}

// Metadata never costs more than a chunk: text is skipped unread, a colour
// profile is inflated up to a few megabytes at most.
TEST(ReadLimits, PngMetadataIsNotInflated) {
    FCC_SKIP_WITHOUT_COUNTING();
    const auto inflating = [](std::string_view keyword, std::size_t bytes) {
        Bytes data(keyword.begin(), keyword.end());
        data.insert(data.end(), {0, 0});  // the keyword's end, deflate
        const Bytes packed = files::zlibCompressed(Bytes(bytes, 'a'));
        data.insert(data.end(), packed.begin(), packed.end());
        return data;
    };
    std::vector<std::pair<std::string, Bytes>> chunks{{"iCCP", inflating("profile", 12 << 20)}};
    const Bytes text = inflating("Comment", 7 << 20);  // under libpng's own limit of 8 MB a chunk
    for (int i = 0; i < 64; ++i) chunks.emplace_back("zTXt", text);
    const Bytes png = files::pngFile({64, 64, 8, 0}, chunks);
    ASSERT_LT(png.size(), 4u << 20);
    std::string error;
    const Cost cost = measure([&] { (void)decodeGreyImage(png, "notes.png"); }, &error);
    EXPECT_EQ(error, "");
    EXPECT_LT(cost.peak, 5 << 20) << cost.peak << " bytes";
}

// A 260 x 300 image in every format the readers take.
struct FormatFile {
    const char* name;
    Bytes bytes;
};

std::vector<FormatFile> everyFormat(const fs::path& scratch) {
    using namespace fcc::cardfiles;
    ColourImage colour{260, 300, {}};
    for (int32_t y = 0; y < colour.height; ++y)
        for (int32_t x = 0; x < colour.width; ++x)
            colour.rgb.insert(colour.rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)});
    GreyImage grey{260, 300, greyPlane(colour)};
    const auto pgm = encodePgm(grey.width, grey.height, grey.pixels);
    Bytes ppm;
    files::appendText(ppm, "P6\n260 300\n255\n");
    ppm.insert(ppm.end(), colour.rgb.begin(), colour.rgb.end());
    Bytes plainPgm;
    files::appendText(plainPgm, "P2\n260 300\n255\n");
    for (uint8_t v : grey.pixels) files::appendText(plainPgm, std::to_string(v) + "\n");
    const fs::path tif = scratch;
    return {
        {"top-down.bmp", bmpFile(colour, BmpKind::TopDown24)},
        {"grey.bmp", bmpFile(colour, BmpKind::Grey8)},
        {"grey.pgm", Bytes(pgm.begin(), pgm.end())},
        {"plain.pgm", plainPgm},
        {"colour.ppm", ppm},
        {"rgb.png", pngFile(colour, PngKind::Rgb)},
        {"grey16.png", pngFile(colour, PngKind::Grey16)},
        {"interlaced16.png", files::pngFile({260, 300, 16, 6, true})},
        {"palette.png", pngFile(colour, PngKind::Palette)},
        {"plain.tif", files::tiffGrey(260, 300, 1, grey.pixels)},
        {"lzw.tif", tiffFile(colour, TiffKind::Rgb, tif)},
        {"grey16.tif", tiffFile(colour, TiffKind::Grey16, tif)},
        {"card.jpg", jpegFile(colour, 90)},
        {"progressive.jpg", jpegFile(colour, 90, true)},
    };
}

TEST(ReadLimits, EveryFormatRefusesAnotherSizeThanAskedFromItsHeader) {
    const fs::path scratch = fs::temp_directory_path() / ("fcc_limits_" + std::to_string(::getpid()) + ".tif");
    const int64_t raster = 260 * 300;
    for (const auto& f : everyFormat(scratch)) {
        SCOPED_TRACE(f.name);
        // Read as it is, within the budget and at its own size.
        EXPECT_EQ(decodeGreyImage(f.bytes, f.name, std::nullopt, ReadLimits{raster, RasterSize{260, 300}}).pixels.size(),
                  static_cast<std::size_t>(raster));
        EXPECT_EQ(readCardScan(f.bytes, f.name, ReadLimits{raster, std::nullopt}).rgb.size(),
                  3 * static_cast<std::size_t>(raster));
        const struct {
            ReadLimits limits;
            const char* message;
        } refusals[] = {
            {{kDefaultPixelBudget, RasterSize{248, 292}}, "260x300 pixels, the image must be 248x292"},
            {{raster - 1, std::nullopt}, "image too large, 260x300 pixels exceeds the limit of 77999 pixels"},
        };
        for (const auto& r : refusals) {
            for (const bool card : {false, true}) {
                std::string error;
                const Cost cost = measure(
                    [&] {
                        if (card)
                            (void)readCardScan(f.bytes, f.name, r.limits);
                        else
                            (void)decodeGreyImage(f.bytes, f.name, std::nullopt, r.limits);
                    },
                    &error);
                EXPECT_EQ(error, std::string(f.name) + ": " + r.message);
                if (FCC_COUNTED_MALLOC) {
                    EXPECT_LT(cost.largest, static_cast<std::size_t>(raster)) << error;
                }
            }
        }
    }
    std::error_code ec;
    fs::remove(scratch, ec);
}

// An accepted image costs its raster (and the grey one made from a colour
// file) and a few decoded rows: never a second copy of the whole image, in
// 16-bit samples, a 32-bit raster or the file's own layout.
TEST(ReadLimits, AnAcceptedImageCostsItsRasterAndAFewRows) {
    FCC_SKIP_WITHOUT_COUNTING();
    const fs::path scratch = fs::temp_directory_path() / ("fcc_limits_cost_" + std::to_string(::getpid()) + ".tif");
    const int64_t pixels = 260 * 300;
    // Bytes a pixel read as a card scan: the decoded raster (grey 1, colour 3)
    // and, from a grey file, the colour raster made of it. libtiff's 32-bit
    // raster is one strip of 16 rows here.
    const struct {
        const char* name;
        int64_t bytesPerPixel;
    } bounds[] = {
        {"top-down.bmp", 3}, {"grey.bmp", 3},  {"grey.pgm", 1 + 3},   {"plain.pgm", 1 + 3},
        {"colour.ppm", 3},   {"rgb.png", 3},   {"grey16.png", 1 + 3}, {"interlaced16.png", 3},
        {"palette.png", 3},  {"plain.tif", 1 + 3}, {"lzw.tif", 3}, {"grey16.tif", 1 + 3},
        {"card.jpg", 3},     {"progressive.jpg", 3 + 3},
    };
    for (const auto& f : everyFormat(scratch)) {
        SCOPED_TRACE(f.name);
        int64_t bound = 0;
        for (const auto& b : bounds)
            if (std::string(b.name) == f.name) bound = b.bytesPerPixel;
        ASSERT_GT(bound, 0);
        const Cost cost = measure([&] { (void)readCardScan(f.bytes, f.name); });
        // Besides the rasters: a few rows and the decompressor's state.
        EXPECT_LE(cost.peak, bound * pixels + 256 * 1024) << cost.peak << " bytes";
        EXPECT_GE(cost.peak, 3 * pixels) << "the colour raster was not counted";
    }
    std::error_code ec;
    fs::remove(scratch, ec);
}

}  // namespace
