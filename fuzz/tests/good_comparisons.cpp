/*
 * Loads the shipped samples and runs a fixed set of comparisons through the exports, printing each
 * status and output as one text line, so two runs can be compared as strings. loadGoodImages cuts
 * the finger window from the card BMP with layout 3 and doubles it into card600;
 * runGoodComparisons only reads the images, so one GoodImages serves any number of runs.
 */
#include "good_comparisons.h"

#include <sstream>
#include <stdexcept>

#include "brellin.h"
#include "imaging/image.h"
#include "kestrom.h"

namespace fcc::fuzz {

namespace {

std::vector<uint8_t> readLive(const std::string& path) {
    const imageio::GreyImage image = imageio::readGreyImage(path);
    if (image.width != KESTROM_SCAN_WIDTH || image.height != KESTROM_SCAN_HEIGHT) {
        throw std::runtime_error(path + ": not a live scan");
    }
    return image.pixels;
}

}  // namespace

GoodImages loadGoodImages(const std::string& sourceDir) {
    GoodImages images;
    images.live = readLive(sourceDir + "/samples/live-holder.pgm");
    images.otherLive = readLive(sourceDir + "/samples/live-other.pgm");

    const std::string cardPath = sourceDir + "/samples/card-layout3.bmp";
    const imageio::BmpInfo info = imageio::readBmpInfo(cardPath);
    const int32_t width = info.width;
    // A negative BMP height means rows stored top-down; the raster needs the row count either way.
    const int32_t height = info.height < 0 ? -info.height : info.height;
    std::vector<uint8_t> raster(std::size_t{3} * static_cast<std::size_t>(width) *
                                static_cast<std::size_t>(height));
    Convert24BmpToRaw(cardPath.c_str(), raster.data());
    images.cardWindow.resize(std::size_t{KESTROM_CARD_WINDOW_WIDTH} * KESTROM_CARD_WINDOW_HEIGHT);
    GetFinger8BitFromID24Bit300Dpi(raster.data(), images.cardWindow.data(), width, height, 3);

    constexpr int32_t doubledWidth = 2 * KESTROM_CARD_WINDOW_WIDTH;
    images.card600.resize(images.cardWindow.size() * 4);
    for (std::size_t i = 0; i < images.card600.size(); ++i) {
        // Each window pixel fills a 2 x 2 block: i = 3 * 520 + 5 gives x 5, y 3 and so window
        // pixel 1 * 260 + 2.
        const std::size_t x = i % doubledWidth;
        const std::size_t y = i / doubledWidth;
        images.card600[i] = images.cardWindow[(y / 2) * KESTROM_CARD_WINDOW_WIDTH + x / 2];
    }
    return images;
}

std::string runGoodComparisons(const GoodImages& images) {
    std::ostringstream out;
    // The outputs are shared by all three calls, so one that a call leaves unwritten prints as -1
    // or as the value of an earlier call.
    int32_t a = -1;
    int32_t b = -1;
    int32_t c = -1;
    const uint8_t* window = images.cardWindow.data();
    int32_t status = Compare3FP(images.live.data(), window, KESTROM_CARD_WINDOW_WIDTH,
                                KESTROM_CARD_WINDOW_HEIGHT, images.otherLive.data(),
                                KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT, &a, &b, &c);
    out << "Compare3FP " << status << ' ' << a << ' ' << b << ' ' << c << '\n';
    status = CompareLiveFPwithIDCardFP600(images.live.data(), images.card600.data(),
                                          KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT,
                                          2 * KESTROM_CARD_WINDOW_WIDTH,
                                          2 * KESTROM_CARD_WINDOW_HEIGHT, &a);
    out << "CompareLiveFPwithIDCardFP600 " << status << ' ' << a << '\n';
    status = Finger_Match(images.otherLive.data(), window, KESTROM_CARD_WINDOW, &a);
    out << "Finger_Match " << status << ' ' << a << '\n';
    return out.str();
}

}  // namespace fcc::fuzz
