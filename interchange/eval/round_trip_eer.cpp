// The FVC protocol of `brellin eval` on engine templates as they are and
// after a round trip through an ISO 19794-2:2005 and an ANSI 378-2004
// record, live and card scenarios. Prints one line per set, scenario and form.
// Usage: brellinrecords_eer DIR...
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "card_images.h"
#include "eval/evaluation.h"
#include "eval/metrics.h"
#include "extract/driver.h"
#include "match/matcher.h"
#include "records.h"

namespace {

using brellin::records::Format;

// One extracted template with the status its extractor returned; width and height travel with it
// so that encodeRecord can check that the template's centre is width / 2, height / 2 of the image
// it names.
struct Extracted {
    int32_t status = 0;
    std::vector<uint8_t> bytes;
    int32_t width = 0;  // the image the template's coordinates refer to
    int32_t height = 0;
};

// Live form: a 400-byte buffer filled from the image as given, so the template's coordinates refer
// to the image's own width and height.
Extracted liveTemplate(brellin::ExtractionContext& context, const fcc::imageio::GreyImage& image) {
    Extracted t{0, std::vector<uint8_t>(400), image.width, image.height};
    int32_t length = 0;
    t.status = brellin::extractImage(context, image.pixels, image.width, image.height, 400, t.bytes, length);
    return t;
}

// Card form: the image is printed onto a card, its window enlarged, and a 600-byte template made
// from a 520 x 588 buffer; the width and height recorded are resampledCardSize of that size, not
// 520 x 588 itself.
Extracted cardTemplate(brellin::ExtractionContext& context, const fcc::imageio::GreyImage& image) {
    const auto printed = fcc::eval::enlargeCardWindow(fcc::eval::printOnCard(image));
    constexpr int32_t kWidth = 520, kHeight = 588;
    const auto size = brellin::resampledCardSize(kWidth, kHeight);
    Extracted t{0, std::vector<uint8_t>(600), static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
    brellin::EngineSession session;
    t.status = brellin::cardTemplate600(session, context, printed, kWidth, kHeight, t.bytes);
    return t;
}

// The template after a trip through a record of the format (unchanged for Native).
std::vector<uint8_t> throughRecord(const Extracted& t, Format format) {
    // A failed extraction passes through unconverted, so an encoder error cannot abort the run on
    // it; its pairs score 0 below anyway.
    if (format == Format::Native || t.status != 0) return t.bytes;
    brellin::records::EncodeSettings settings;
    settings.format = format;
    settings.width = t.width;
    settings.height = t.height;
    const auto record = brellin::records::encodeRecord(t.bytes, settings);
    if (!record.outcome.ok()) throw std::runtime_error(record.outcome.message);
    brellin::records::DecodeSettings back;
    // Asking for the input's own size keeps the 400 or 600 form; with 0 the decoder would give a
    // 600-byte card template holding 80 or fewer minutiae back as 400 bytes.
    back.templateSize = static_cast<int32_t>(t.bytes.size());
    const auto decoded = brellin::records::decodeRecord(record.bytes, back);
    // Either throw ends the whole program through main's catch, with exit status 2.
    if (!decoded.outcome.ok()) throw std::runtime_error(decoded.outcome.message);
    return decoded.bytes;
}

// In the live scenario the probe is a copy of the gallery template; in the card scenario the
// gallery is the card template and the probe a live template of the image fitted to live size.
// Extraction happens once and serves all three formats.
void evaluate(const std::string& dir, bool card) {
    const auto images = fcc::eval::listEvaluationSet(dir);
    brellin::ExtractionContext context;
    std::vector<Extracted> gallery, probe;
    for (const auto& image : images) {
        const auto grey = fcc::imageio::readGreyImage(image.path);
        gallery.push_back(card ? cardTemplate(context, grey) : liveTemplate(context, grey));
        probe.push_back(card ? liveTemplate(context, fcc::eval::fitToLiveSize(grey)) : gallery.back());
    }
    for (const Format format : {Format::Native, Format::Iso2005, Format::Ansi2004}) {
        std::vector<std::vector<uint8_t>> g, p;
        for (std::size_t i = 0; i < images.size(); ++i) {
            g.push_back(throughRecord(gallery[i], format));
            p.push_back(throughRecord(probe[i], format));
        }
        std::vector<int32_t> genuine, impostor;
        for (std::size_t a = 0; a < images.size(); ++a) {
            for (std::size_t b = a + 1; b < images.size(); ++b) {
                const bool same = images[a].finger == images[b].finger;
                // Impostor pairs use only the first image of each finger, which assumes images of
                // one finger lie next to each other. Example, fingers 1 1 2 2: (0,1) genuine,
                // (0,2) impostor, (0,3) and (1,2) skipped. b >= 1 here, so images[b - 1] is always
                // in range.
                const bool firsts = (a == 0 || images[a - 1].finger != images[a].finger) &&
                                    images[b - 1].finger != images[b].finger;
                if (!same && !firsts) continue;
                int32_t score = 0;
                // A failed extraction on either side, or a failed match, still counts the pair,
                // with score 0.
                if (gallery[a].status == 0 && probe[b].status == 0) {
                    // The earlier image's gallery template is matched against the later image's
                    // probe, converted in the same format.
                    const auto m = brellin::matchTemplates(g[a], p[b]);
                    score = m.status == 0 ? m.score : 0;
                }
                (same ? genuine : impostor).push_back(score);
            }
        }
        const auto figures = fcc::eval::fvcFigures(genuine, impostor);
        std::printf("%s %s %s: EER %.2f %% (%zu genuine, %zu impostor)\n", dir.c_str(), card ? "card" : "live",
                    brellin::records::formatName(format), 100.0 * figures.eer, genuine.size(), impostor.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Each directory is run live, then card; an exception stops every directory not yet done.
        for (int i = 1; i < argc; ++i) {
            evaluate(argv[i], false);
            evaluate(argv[i], true);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brellinrecords_eer: %s\n", e.what());
        return 2;
    }
    return 0;
}
