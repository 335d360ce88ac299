// Soak run of the card check through the bridge's C interface: many
// Finger_Match calls in one process on the shipped card scan and the holder's
// live scan, with the resident memory and the open file descriptors before
// and after. Every call must give the first call's status and score.
//
//   finger_match_soak [CALLS [THREADS [SAMPLES_DIR]]]   (100000, 1, the source tree's samples)
//
// Exit status: 0 when every call agreed, 1 when one did not, 2 on bad input.
#include <kestrom.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Resident memory in kB (VmRSS of /proc/self/status), or -1.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

long openFds() {
    long count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/self/fd", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        ++count;
    }
    return count - 1; // the iterator's own descriptor
}

void report(const char *when, long calls) {
    std::printf("%-24s calls %7ld  resident %6ld kB  open fds %ld\n", when, calls, residentKb(), openFds());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const long threadCount = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
    const fs::path samples = argc > 3 ? fs::path(argv[3]) : fs::path(FCC_SOURCE_DIR) / "samples";
    if (calls < 1 || threadCount < 1 || threadCount > 64) {
        std::fprintf(stderr, "usage: %s [CALLS [THREADS [SAMPLES_DIR]]]\n", argv[0]);
        return 2;
    }
    report("start", 0);

    const std::string card = (samples / "card-layout3.bmp").string();
    int32_t width = 0;
    int32_t height = 0;
    if (kestrom_bmp_size(card.c_str(), &width, &height) != 0) {
        std::fprintf(stderr, "%s: not a readable 24-bit BMP\n", card.c_str());
        return 2;
    }
    std::vector<uint8_t> raster(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    Convert24BmpToRaw(card.c_str(), raster.data());
    std::vector<uint8_t> window(KESTROM_CARD_WINDOW_BYTES);
    GetFinger8BitFromID24Bit300Dpi(raster.data(), window.data(), width, height, 3);
    std::vector<uint8_t> bytes;
    {
        std::ifstream pgm(samples / "live-holder.pgm", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(pgm), std::istreambuf_iterator<char>());
    }
    if (bytes.size() < KESTROM_SCAN_BYTES) {
        std::fprintf(stderr, "%s: no live scan\n", (samples / "live-holder.pgm").c_str());
        return 2;
    }
    const std::vector<uint8_t> live(bytes.end() - KESTROM_SCAN_BYTES, bytes.end());

    int32_t firstScore = 0;
    const int32_t firstStatus = Finger_Match(live.data(), window.data(), KESTROM_CARD_WINDOW, &firstScore);
    std::printf("first call: %s score %d\n", Finger_Error(firstStatus), static_cast<int>(firstScore));
    report("after the first call", 1);

    std::atomic<long> next{1};
    std::atomic<long> disagreements{0};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (long t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (long call = next.fetch_add(1); call < calls; call = next.fetch_add(1)) {
                if (call % 10000 == 0) {
                    report("progress", call);
                }
                int32_t score = -1;
                const int32_t status = Finger_Match(live.data(), window.data(), KESTROM_CARD_WINDOW, &score);
                if (status != firstStatus || score != firstScore) {
                    disagreements.fetch_add(1);
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report("after all calls", calls);
    std::printf("%ld calls on %ld thread(s) in %.0f s (%.1f calls/s); %ld disagreed with the first\n", calls,
                threadCount, seconds, static_cast<double>(calls - 1) / seconds, disagreements.load());
    return disagreements.load() == 0 ? 0 : 1;
}
