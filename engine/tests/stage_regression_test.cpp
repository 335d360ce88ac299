// The driver's own steps against plain versions of their rules, on random
// rasters of odd and even sizes; and every stage raster, figure and template
// of the FVC sample images, four ways, against recorded digests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "card_images.h"
#include "extract/driver.h"
#include "extract/observer.h"
#include "extract/skeleton_labels.h"
#include "fvc_images.h"
#include "session.h"

namespace brellin {
namespace {

// Share of counted pixels whose 3 x 3 ridge sum lies in 9..1791, pixel by
// pixel as the rule reads.
int32_t qualityByDefinition(int32_t w, int32_t h, const std::vector<uint8_t>& ridge,
                            const std::vector<uint8_t>& directions) {
    int64_t counted = 0;
    int64_t onBorder = 0;
    for (int32_t y = 1; y <= h - 2; ++y) {
        for (int32_t x = 1; x <= w - 2; ++x) {
            if (directions[static_cast<size_t>(y / 2) * (w / 2) + x / 2] >= 120) {
                continue;
            }
            ++counted;
            int32_t sum = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    sum += ridge[static_cast<size_t>(y + dy) * w + x + dx];
                }
            }
            onBorder += sum >= 9 && sum <= 1791 ? 1 : 0;
        }
    }
    return counted == 0 ? 0 : static_cast<int32_t>(255 * onBorder / counted);
}

TEST(QualityFigureRegression, MatchesDefinitionOnRandomRasters) {
    std::mt19937 random(7);
    const int32_t sizes[][2] = {{3, 3}, {4, 5}, {17, 9}, {30, 31}, {64, 48}, {101, 77}};
    for (const auto& size : sizes) {
        const int32_t w = size[0];
        const int32_t h = size[1];
        for (int32_t round = 0; round < 4; ++round) {
            std::vector<uint8_t> ridge(static_cast<size_t>(w) * h);
            std::vector<uint8_t> directions(static_cast<size_t>(w / 2) * (h / 2));
            for (uint8_t& p : ridge) {
                // Mostly the two ridge map values, some grey for the limits.
                const uint32_t r = random() % 8;
                p = r < 3 ? 0 : r < 6 ? 255 : static_cast<uint8_t>(random() % 4);
            }
            for (uint8_t& d : directions) {
                d = static_cast<uint8_t>(random() % 160);
            }
            EXPECT_EQ(qualityFigure(w, h, ridge, directions), qualityByDefinition(w, h, ridge, directions))
                << w << "x" << h << " round " << round;
        }
    }
}

// Labels by the crossing number as the rule reads: columns left to right,
// each top to bottom, in place, so a pixel sees the labels already given.
void labelByDefinition(int32_t w, int32_t h, std::vector<uint8_t>& px, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1) {
    const uint8_t byChanges[9] = {0, 0, kLabelEnding, 0, kLabelRidge, 0, kLabelBifurcation, 0, kLabelCrossing};
    auto bit = [&](int32_t x, int32_t y) { return px[static_cast<size_t>(y) * w + x] & 1; };
    for (int32_t x = std::max(x0, 2); x <= std::min(x1 - 1, w - 2); ++x) {
        for (int32_t y = std::max(y0, 8); y <= std::min(y1 - 1, h - 2); ++y) {
            if (px[static_cast<size_t>(y) * w + x] == 0) {
                continue;
            }
            const int32_t ring[8] = {bit(x + 1, y), bit(x + 1, y - 1), bit(x, y - 1), bit(x - 1, y - 1),
                                     bit(x - 1, y), bit(x - 1, y + 1), bit(x, y + 1), bit(x + 1, y + 1)};
            int32_t changes = 0;
            for (int32_t k = 0; k < 8; ++k) {
                changes += ring[k] != ring[(k + 1) % 8] ? 1 : 0;
            }
            px[static_cast<size_t>(y) * w + x] = byChanges[changes];
        }
    }
}

// Sparse rasters (where labelling in parallel is exact) and dense ones with
// solid patches and even values (where a pixel's label depends on the
// labels given before it), windows inside and at the image edge.
TEST(LabelSkeletonRegression, MatchesDefinitionOnRandomRasters) {
    std::mt19937 random(11);
    const int32_t sizes[][2] = {{12, 12}, {19, 23}, {40, 37}, {70, 64}, {130, 90}};
    for (const auto& size : sizes) {
        const int32_t w = size[0];
        const int32_t h = size[1];
        for (const uint32_t density : {3u, 12u, 40u, 75u}) {
            std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
            for (uint8_t& p : pixels) {
                const uint32_t r = random() % 100;
                p = r >= density ? 0 : r % 23 == 0 ? 2 : r % 5 == 0 ? 3 : 1;
            }
            for (int32_t round = 0; round < 6; ++round) {
                const int32_t x0 = round == 0 ? 0 : static_cast<int32_t>(random() % w);
                const int32_t y0 = round == 0 ? 0 : static_cast<int32_t>(random() % h);
                const int32_t x1 = round <= 1 ? w : x0 + static_cast<int32_t>(random() % (w - x0 + 1));
                const int32_t y1 = round <= 1 ? h : y0 + static_cast<int32_t>(random() % (h - y0 + 1));
                std::vector<uint8_t> expected = pixels;
                labelByDefinition(w, h, expected, x0, y0, x1, y1);
                // Without and with a working buffer (large windows take
                // another path with one). A window reported settled must
                // come out of a second labelling unchanged.
                for (const bool withScratch : {false, true}) {
                    std::vector<uint8_t> labelled = pixels;
                    std::vector<uint8_t> scratch;
                    const bool settled = labelSkeleton(SkeletonImage{w, h, labelled}, x0, y0, x1, y1,
                                                       withScratch ? &scratch : nullptr);
                    EXPECT_EQ(labelled, expected) << w << "x" << h << " density " << density << " window "
                                                  << x0 << "," << y0 << " to " << x1 << "," << y1
                                                  << (withScratch ? " with scratch" : "");
                    if (settled) {
                        std::vector<uint8_t> again = labelled;
                        labelByDefinition(w, h, again, x0, y0, x1, y1);
                        EXPECT_EQ(again, labelled) << w << "x" << h << " density " << density;
                    }
                }
            }
        }
    }
}

// Folds everything the driver shows into one 64-bit digest, in order.
class DigestObserver : public ExtractionObserver {
public:
    void onRaster(std::string_view name, int32_t width, int32_t height,
                  std::span<const uint8_t> pixels) override {
        addText(name);
        add(static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height));
        addBytes(pixels);
    }
    void onValue(std::string_view name, std::string_view text) override {
        addText(name);
        addText(text);
    }
    void onBytes(std::string_view name, std::span<const uint8_t> bytes) override {
        addText(name);
        addBytes(bytes);
    }
    void add(uint64_t v) { h_ = (h_ ^ v) * 0x100000001b3ULL + (h_ >> 29); }
    uint64_t digest() const { return h_; }

private:
    void addText(std::string_view text) {
        addBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    void addBytes(std::span<const uint8_t> bytes) {
        add(bytes.size());
        std::size_t at = 0;
        for (; at + 8 <= bytes.size(); at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, 8);
            add(word);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
        add(tail);
    }
    uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The recorded digests of the FVC sample images' extractions, each way over
// all 160 images: live at the image's size; cut by a few pixels to odd sizes
// as a card image; as a 600 dpi card image (resampled); pixel-doubled as a
// 600 dpi card image.
struct Way {
    const char* name;
    uint64_t recorded;
};
constexpr Way kWays[] = {
    {"live", 0x0d16bb94c113d36dULL},
    {"cut card", 0x6f5239c76804cd5bULL},
    {"600 dpi card", 0xeed6187f8c9115ecULL},
    {"doubled 600 dpi card", 0x892b2aceb95c375eULL},
};

TEST(StageRegression, FvcStageRastersGiveTheRecordedDigests) {
    struct Set {
        const char* folder;
        int32_t width;
        int32_t height;
    };
    constexpr Set kSets[] = {{"fvc2002-db1b", 388, 374}, {"fvc2000-db2b", 256, 364}};
    const std::filesystem::path root(FCC_SHARED_DATA_DIR);
    DigestObserver observers[std::size(kWays)];
    ExtractionContext context;
    EngineSession session;
    std::vector<uint8_t> record(kCardTemplateSize);
    for (const Set& set : kSets) {
        for (int32_t finger = 101; finger <= 110; ++finger) {
            for (int32_t impression = 1; impression <= 8; ++impression) {
                const std::string file = std::to_string(finger) + "_" + std::to_string(impression) + ".tif";
                const std::vector<uint8_t> image =
                    fvc::readFvcPixels(root / set.folder / file, set.width, set.height);
                if (image.empty()) {
                    GTEST_SKIP() << "FVC images not found in " << FCC_SHARED_DATA_DIR;
                }
                const int32_t w = set.width;
                const int32_t h = set.height;
                int32_t length = 0;
                observers[0].add(static_cast<uint32_t>(
                    extractImage(context, image, w, h, 400, record, length, &observers[0])));
                observers[0].add(static_cast<uint32_t>(length));

                const int32_t cutW = w - 5;
                const int32_t cutH = h - 3;
                std::vector<uint8_t> cut;
                for (int32_t y = 1; y < 1 + cutH; ++y) {
                    const auto row = image.begin() + static_cast<std::ptrdiff_t>(y) * w + 3;
                    cut.insert(cut.end(), row, row + cutW);
                }
                observers[1].add(static_cast<uint32_t>(
                    cardTemplate(session, context, cut, cutW, cutH, record, &observers[1])));

                observers[2].add(static_cast<uint32_t>(
                    cardTemplate600(session, context, image, w, h, record, &observers[2])));

                std::vector<uint8_t> doubled(static_cast<std::size_t>(4) * image.size());
                for (int32_t y = 0; y < 2 * h; ++y) {
                    for (int32_t x = 0; x < 2 * w; ++x) {
                        doubled[static_cast<std::size_t>(y) * 2 * w + x] =
                            image[static_cast<std::size_t>(y / 2) * w + x / 2];
                    }
                }
                observers[3].add(static_cast<uint32_t>(
                    cardTemplate600(session, context, doubled, 2 * w, 2 * h, record, &observers[3])));
            }
        }
    }
    for (std::size_t k = 0; k < std::size(kWays); ++k) {
        EXPECT_EQ(observers[k].digest(), kWays[k].recorded)
            << kWays[k].name << ": digest 0x" << std::hex << observers[k].digest();
    }
}

}  // namespace
}  // namespace brellin
