/*
 * Turns command-line files and folders into an ordered image list, gives each image one output
 * path in a folder, then extracts them on a pool of threads. runBatchExtraction checks every
 * output name with batchOutputFiles before writing anything, so a clash stops the run before any
 * work is done. Workers take indices from a shared atomic counter, so each image is handled
 * exactly once and its outcome is stored at its own index. Results are printed only after every
 * thread has joined, so refusals come out in input order; a mutex keeps progress updates one at a
 * time.
 */
#include "brellin/batch_extraction.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "common/cli/command_line.h"
#include "imaging/image.h"
#include "common/cli/utf8_path.h"

namespace fcc::cli {
namespace {

namespace fs = std::filesystem;

// The extension is lowercased before comparing, so ".TIF" matches. ".raw" counts only when
// rawImages is set.
bool hasImageExtension(const fs::path& path, bool rawImages) {
    std::string ext = pathToUtf8(path.extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {".bmp", ".pgm", ".pnm", ".png", ".tif", ".tiff"})
        if (ext == known) return true;
    return rawImages && ext == ".raw";
}

// The struct holds one slot per image, and only the worker that took that index writes to it.
struct Outcome {
    int32_t status = 0;    // extraction status; -2 unreadable image; -3 unwritable output
    std::string problem;   // text for a refusal or failure
};

void showProgress(std::size_t done, std::size_t total) {
    constexpr int kBar = 40;
    // Example: with 10 of 40 done, 10*40/40 gives 10 '#' and 30 '.'. An empty batch draws a full
    // bar.
    const int filled = total == 0 ? kBar : static_cast<int>(done * kBar / total);
    std::fprintf(stderr, "\rextract    [%s%s] %zu/%zu", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kBar - filled), '.').c_str(), done, total);
    // The leading \r redraws the same line. The newline comes only after the last image, so the
    // summary starts on a fresh line.
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

std::vector<fs::path> collectImages(const std::vector<std::string>& arguments, bool rawImages) {
    std::vector<fs::path> images;
    for (const std::string& argument : arguments) {
        std::error_code error;
        const fs::path path = pathFromUtf8(argument);
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> inside;
            // An error from opening or stepping the listing, or from an entry's type check, is
            // left in error and checked after the loop.
            for (const auto& entry : fs::directory_iterator(path, error))
                if (entry.is_regular_file(error) && hasImageExtension(entry.path(), rawImages))
                    inside.push_back(entry.path());
            if (error) throw imageio::ImageError(argument + ": cannot read the folder: " + error.message());
            // Sorting applies only within one folder; the arguments themselves keep their given
            // order.
            std::sort(inside.begin(), inside.end());
            // A folder holding only files with other extensions also counts as empty.
            if (inside.empty()) throw imageio::ImageError(argument + ": no image files in this folder");
            images.insert(images.end(), inside.begin(), inside.end());
        } else if (fs::is_regular_file(path, error)) {
            images.push_back(path);
        } else {
            throw imageio::ImageError(argument + ": no such image file or folder");
        }
    }
    return images;
}

std::vector<fs::path> batchOutputFiles(const std::vector<fs::path>& images, const fs::path& outputDir,
                                       brellin::records::Format format) {
    std::vector<fs::path> outputs;
    std::map<fs::path, fs::path> writers;
    for (const fs::path& image : images) {
        fs::path output = outputDir / image.stem();
        output += std::string(".") + templateFileExtension(format);
        // The map is keyed by output path, so a duplicate is caught. Example: a/x.bmp and b/x.png
        // both map to OUTDIR/x.<ext>, because only the stem is kept.
        const auto [at, fresh] = writers.emplace(output, image);
        if (!fresh)
            throw UsageError(pathToUtf8(image) + " and " + pathToUtf8(at->second) + " would both write " + pathToUtf8(output));
        outputs.push_back(std::move(output));
    }
    return outputs;
}

int runBatchExtraction(const BatchSettings& settings) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<fs::path> outputs = batchOutputFiles(settings.images, settings.outputDir, settings.output.format);
    std::error_code error;
    // The error is kept only for the message; the is_directory test below decides, so an existing
    // folder passes.
    fs::create_directories(settings.outputDir, error);
    if (!fs::is_directory(settings.outputDir))
        throw imageio::ImageError(pathToUtf8(settings.outputDir) + ": cannot make the output folder" +
                                  (error ? ": " + error.message() : std::string()));

    const std::size_t total = settings.images.size();
    // Uses the requested count, or the hardware thread count, kept within 1..total. Example: 8
    // cores and 3 images give 3 threads.
    const auto threads = static_cast<std::size_t>(std::clamp<int64_t>(
        settings.threads > 0 ? settings.threads : static_cast<int64_t>(std::thread::hardware_concurrency()), 1,
        static_cast<int64_t>(total)));
    std::vector<Outcome> outcomes(total);
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    std::mutex progressLock;
    auto work = [&] {
        // Each next++ is an atomic fetch, so no two workers get the same index, and each worker
        // stops once an index reaches total.
        for (std::size_t i = next++; i < total; i = next++) {
            Outcome& outcome = outcomes[i];
            try {
                const auto image = loadImage(pathToUtf8(settings.images[i]), settings.rawSize);
                const Extraction result = runExtraction(image, settings.path, settings.templateSize);
                outcome.status = result.status;
                if (result.status != 0) {
                    outcome.problem = "status " + std::to_string(result.status) + ": " +
                                      extractionStatusText(result.status);
                } else {
                    try {
                        imageio::writeFileBytes(outputs[i], templateFileBytes(result, settings.output));
                    } catch (const std::exception& e) {
                        // A write failure replaces the success status with -3, which keeps it
                        // apart from refusals.
                        outcome = {-3, e.what()};
                    }
                }
            } catch (const std::exception& e) {
                // The reader's message names the file first.
                std::string problem = e.what();
                const std::string name = pathToUtf8(settings.images[i]) + ": ";
                // Drops a leading "path: " so the refused line, which prints the path itself, does
                // not show it twice.
                if (problem.rfind(name, 0) == 0) problem.erase(0, name.size());
                outcome = {-2, "unreadable: " + problem};
            }
            if (settings.progress) {
                const std::lock_guard<std::mutex> lock(progressLock);
                // done is shared and is only counted up while holding the lock.
                showProgress(++done, total);
            }
        }
    };
    std::vector<std::thread> pool;
    // The calling thread runs work too, so only threads-1 extra threads are started.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();

    std::size_t refused = 0, unwritten = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const Outcome& outcome = outcomes[i];
        if (outcome.status == 0) continue;
        // -3 goes to stderr as an error. Every other nonzero status (-2 or an extraction status)
        // goes to stdout as a refusal.
        if (outcome.status == -3) {
            ++unwritten;
            std::fprintf(stderr, "brellin extract: %s\n", outcome.problem.c_str());
        } else {
            ++refused;
            std::printf("refused: %s: %s\n", pathToUtf8(settings.images[i]).c_str(), outcome.problem.c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("images: %zu, done: %zu, refused: %zu, not written: %zu, time: %.2f s on %zu thread%s\n", total,
                total - refused - unwritten, refused, unwritten, seconds, threads, threads == 1 ? "" : "s");
    // A write failure takes precedence over refusals in the exit status.
    if (unwritten != 0) return kExitError;
    return refused != 0 ? kExitRefused : kExitOk;
}

}  // namespace fcc::cli
