/*
 * Runs the FVC protocol over a folder of images. listEvaluationSet collects and sorts the files.
 * runEvaluation then builds the comparison list, extracts a gallery and a probe template per image
 * on worker threads, and matches every pair on worker threads. writeScoresCsv writes one line per
 * comparison. In the card scenario the gallery goes through printOnCard and enlargeCardWindow, and
 * the probe is cropped by fitToLiveSize. Each worker keeps its own engine session and context, and
 * each job writes only its own index in vectors sized beforehand.
 */
#include "eval/evaluation.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "card_images.h"
#include "common/cli/utf8_path.h"
#include "extract/driver.h"
#include "match/matcher.h"
#include "session.h"

namespace fs = std::filesystem;

namespace fcc::eval {
namespace {

// The live image is 248 x 292, and the card window is 260 x 294 at 300 dpi. Live templates take
// 400 bytes; each slot holds 600, so either form fits.
constexpr int32_t kLiveWidth = 248;
constexpr int32_t kLiveHeight = 292;
constexpr int32_t kWindowWidth = 260;
constexpr int32_t kWindowHeight = 294;
constexpr int32_t kLiveTemplateSize = 400;
constexpr int32_t kSlotSize = 600;

using Slot = std::array<uint8_t, kSlotSize>;

// Runs job(index, worker) for index 0 .. count - 1 on `threads` workers;
// the calling thread reports progress until all are done.
void forEachParallel(std::size_t count, int32_t threads, const char* phase,
                     const std::function<void(std::size_t, std::size_t)>& job,
                     const std::function<void(std::size_t, std::size_t, const char*)>& progress) {
    // next hands out indices and done counts finished jobs for the progress report.
    std::atomic<std::size_t> next{0}, done{0};
    std::vector<std::thread> workers;
    for (int32_t w = 0; w < threads; ++w)
        workers.emplace_back([&, w] {
            // The atomic post-increment claims a fresh index each time, so each index below count
            // runs exactly once, on one worker.
            for (std::size_t i = next++; i < count; i = next++) {
                job(i, static_cast<std::size_t>(w));
                ++done;
            }
        });
    // Without a callback the caller simply joins the workers. With one, it polls every 100 ms and
    // ends with a count/count report.
    if (progress) {
        while (done.load() < count) {
            progress(done.load(), count, phase);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        progress(count, count, phase);
    }
    for (auto& t : workers) t.join();
}

}  // namespace

std::vector<SetImage> listEvaluationSet(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw imageio::ImageError(cli::pathToUtf8(dir) + ": not a folder");
    // The regex is compiled once. Finger and impression take 1 to 6 digits, and the extension
    // matches in any case. regex_match needs the whole name: "101_1.TIF" is accepted,
    // "101_1.tif.bak" is not.
    static const std::regex kName(R"((\d{1,6})_(\d{1,6})\.(tif|tiff|pgm|png|bmp|jpg|jpeg))", std::regex::icase);
    std::vector<SetImage> images;
    // If the folder cannot be opened, the range is empty and ec stays set; this is reported after
    // the loop.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::smatch m;
        const std::string name = cli::pathToUtf8(entry.path().filename());
        if (!entry.is_regular_file() || !std::regex_match(name, m, kName)) continue;
        // With at most six digits, stoi cannot overflow.
        images.push_back({std::stoi(m[1]), std::stoi(m[2]), entry.path()});
    }
    if (ec) throw imageio::ImageError(cli::pathToUtf8(dir) + ": cannot read folder: " + ec.message());
    if (images.empty())
        throw imageio::ImageError(cli::pathToUtf8(dir) + ": no FINGER_IMPRESSION images (e.g. 101_1.tif) in the folder");
    // Sorting by path last keeps files with the same numbers but different extensions in a fixed
    // order. runEvaluation relies on each finger's images lying next to each other.
    std::sort(images.begin(), images.end(), [](const SetImage& a, const SetImage& b) {
        return std::tie(a.finger, a.impression, a.path) < std::tie(b.finger, b.impression, b.path);
    });
    return images;
}

std::vector<uint8_t> printOnCard(const imageio::GreyImage& image) {
    // Scaling 500 to 300 dpi multiplies each side by 3/5: 388 pixels become 232. The floor of 1
    // keeps the resample target from being empty.
    const int32_t w300 = std::max(1, image.width * 300 / 500);
    const int32_t h300 = std::max(1, image.height * 300 / 500);
    std::vector<uint8_t> small(static_cast<std::size_t>(w300) * h300);
    brellin::resampleImage(image.pixels, image.width, image.height, small, w300, h300);
    std::vector<uint8_t> window(static_cast<std::size_t>(kWindowWidth) * kWindowHeight, 255);
    // An image smaller than the window gives a negative offset, which centres it with white
    // margins. With w300 = 232, left = (232 - 260) / 2 = -14, so 14 white columns sit on the left.
    const int32_t left = (w300 - kWindowWidth) / 2, top = (h300 - kWindowHeight) / 2;
    for (int32_t y = 0; y < kWindowHeight; ++y)
        for (int32_t x = 0; x < kWindowWidth; ++x) {
            const int32_t sx = x + left, sy = y + top;
            if (sx >= 0 && sy >= 0 && sx < w300 && sy < h300)
                window[static_cast<std::size_t>(y) * kWindowWidth + x] = small[static_cast<std::size_t>(sy) * w300 + sx];
        }
    return window;
}

std::vector<uint8_t> enlargeCardWindow(std::span<const uint8_t> window) {
    // Each window pixel becomes a 2 x 2 block: 260 x 294 becomes 520 x 588.
    std::vector<uint8_t> card(static_cast<std::size_t>(2 * kWindowWidth) * 2 * kWindowHeight);
    for (int32_t y = 0; y < 2 * kWindowHeight; ++y)
        for (int32_t x = 0; x < 2 * kWindowWidth; ++x)
            card[static_cast<std::size_t>(y) * 2 * kWindowWidth + x] =
                window[static_cast<std::size_t>(y / 2) * kWindowWidth + x / 2];
    return card;
}

imageio::GreyImage fitToLiveSize(const imageio::GreyImage& image) {
    imageio::GreyImage out{kLiveWidth, kLiveHeight,
                           std::vector<uint8_t>(static_cast<std::size_t>(kLiveWidth) * kLiveHeight, 255)};
    // This uses the same centring as printOnCard, but on the original pixels with no resampling.
    const int32_t left = (image.width - kLiveWidth) / 2, top = (image.height - kLiveHeight) / 2;
    for (int32_t y = 0; y < kLiveHeight; ++y)
        for (int32_t x = 0; x < kLiveWidth; ++x) {
            const int32_t sx = x + left, sy = y + top;
            if (sx >= 0 && sy >= 0 && sx < image.width && sy < image.height)
                out.pixels[static_cast<std::size_t>(y) * kLiveWidth + x] = image.at(sx, sy);
        }
    return out;
}

std::vector<int32_t> EvaluationResult::scores(bool genuine) const {
    std::vector<int32_t> out;
    for (const auto& c : comparisons)
        if (c.genuine == genuine) out.push_back(c.score);
    return out;
}

EvaluationResult runEvaluation(std::vector<SetImage> images, const EvaluationOptions& options) {
    EvaluationResult result;
    result.images = std::move(images);
    const std::size_t n = result.images.size();
    // hardware_concurrency may return 0, hence the floor of one thread.
    const int32_t threads = options.threads > 0
                                ? options.threads
                                : std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
    const bool card = options.scenario == Scenario::Card;

    // The comparisons of the protocol: gallery is always the earlier image.
    // The list is sorted, so a finger's first impression is where its finger starts.
    std::vector<bool> first(n);
    // Because the list is sorted, first[i] marks the first impression of each finger.
    for (std::size_t i = 0; i < n; ++i)
        first[i] = i == 0 || result.images[i - 1].finger != result.images[i].finger;
    // Every pair from the same finger is genuine. Impostor pairs use only first impressions,
    // unless allImpostors is set. For example, 3 fingers with 2 impressions each give 3 genuine
    // pairs, and 3 impostor pairs (12 with allImpostors).
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
            if (result.images[a].finger == result.images[b].finger)
                result.comparisons.push_back({true, a, b, 0, 0});
            else if (options.allImpostors || (first[a] && first[b]))
                result.comparisons.push_back({false, a, b, 0, 0});
        }

    // Templates: one extraction context (and session) per worker.
    struct Worker {
        brellin::EngineSession session;
        brellin::ExtractionContext context;
    };
    // Worker w always uses workers[w], so no two threads share a session or context.
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::vector<Slot> gallery(n), probe(n);
    result.galleryStatus.assign(n, 0);
    result.probeStatus.assign(n, 0);
    // All per-image vectors are sized before the workers start, so jobs write by index without
    // reallocation.
    result.readErrors.assign(n, {});
    forEachParallel(
        n, threads, "extraction",
        [&](std::size_t i, std::size_t w) {
            Worker& worker = workers[w];
            imageio::GreyImage image;
            try {
                image = imageio::readGreyImage(result.images[i].path);
            } catch (const imageio::ImageError& e) {
                result.readErrors[i] = e.what();
                // Setting both statuses makes every comparison that involves this image report
                // kUnreadableImage.
                result.galleryStatus[i] = result.probeStatus[i] = kUnreadableImage;
                return;
            }
            int32_t length = 0;
            if (card) {
                // The card gallery is printed, doubled in size and extracted into a 600-byte
                // template through the session. The probe is cut to the live size and extracted as
                // a 400-byte template.
                const auto printed = enlargeCardWindow(printOnCard(image));
                result.galleryStatus[i] = brellin::cardTemplate600(worker.session, worker.context, printed,
                                                                   2 * kWindowWidth, 2 * kWindowHeight, gallery[i]);
                const auto live = fitToLiveSize(image);
                result.probeStatus[i] = brellin::extractImage(worker.context, live.pixels, live.width, live.height,
                                                              kLiveTemplateSize, probe[i], length);
            } else {
                // In the live scenario one extraction serves as both gallery and probe; the length
                // it reports is not used.
                result.galleryStatus[i] = brellin::extractImage(worker.context, image.pixels, image.width,
                                                                image.height, kLiveTemplateSize, gallery[i], length);
                result.probeStatus[i] = result.galleryStatus[i];
                probe[i] = gallery[i];
            }
        },
        options.progress);

    forEachParallel(
        result.comparisons.size(), threads, "comparison",
        [&](std::size_t k, std::size_t) {
            Comparison& c = result.comparisons[k];
            // A failed extraction skips the matcher. If both sides failed, the gallery's status is
            // the one kept, and the score stays 0.
            if (result.galleryStatus[c.gallery] != 0 || result.probeStatus[c.probe] != 0) {
                c.status = result.galleryStatus[c.gallery] != 0 ? result.galleryStatus[c.gallery]
                                                                : result.probeStatus[c.probe];
                return;
            }
            // The card gallery passes its full 600-byte slot; a live gallery and every probe pass
            // their first 400 bytes.
            const std::span<const uint8_t> first =
                card ? std::span<const uint8_t>(gallery[c.gallery])
                     : std::span<const uint8_t>(gallery[c.gallery]).first(kLiveTemplateSize);
            const std::span<const uint8_t> second = std::span<const uint8_t>(probe[c.probe]).first(kLiveTemplateSize);
            const brellin::MatchResult m = brellin::matchTemplates(first, second);
            c.status = m.status;
            // A score is kept only when the matcher's status is 0.
            c.score = m.status == 0 ? m.score : 0;
        },
        options.progress);
    return result;
}

void writeScoresCsv(const fs::path& path, const EvaluationResult& result) {
    // The file is overwritten, and each line names its images by file name only.
    std::ofstream out(path, std::ios::trunc);
    if (!out) throw imageio::ImageError(cli::pathToUtf8(path) + ": cannot create file");
    out << "kind,gallery,probe,status,score\n";
    for (const auto& c : result.comparisons)
        out << (c.genuine ? "genuine" : "impostor") << ',' << cli::pathToUtf8(result.images[c.gallery].path.filename()) << ','
            << cli::pathToUtf8(result.images[c.probe].path.filename()) << ',' << c.status << ',' << c.score << '\n';
    // Closing flushes the buffer first, so a write failure shows in the stream state checked next.
    out.close();
    if (!out) throw imageio::ImageError(cli::pathToUtf8(path) + ": write error");
}

}  // namespace fcc::eval
