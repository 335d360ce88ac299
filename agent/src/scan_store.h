// The last few scans, in memory only, each for a few minutes: a page scans
// first and checks the card against the scan afterwards by its id.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fcc::agent {

class ScanStore {
public:
    using Clock = std::chrono::steady_clock;

    ScanStore(std::size_t capacity, Clock::duration lifetime);

    // Keeps a scan image and returns its new id (32 random hex digits). The
    // oldest scan is forgotten when the store is full.
    std::string add(std::vector<uint8_t> pixels, Clock::time_point now = Clock::now());

    // The image of a scan id, nothing when unknown or expired.
    std::optional<std::vector<uint8_t>> find(const std::string& id, Clock::time_point now = Clock::now());

private:
    struct Entry {
        std::string id;
        Clock::time_point added;
        std::vector<uint8_t> pixels;
    };
    void dropExpired(Clock::time_point now);

    const std::size_t capacity_;
    const Clock::duration lifetime_;
    std::mutex mutex_;
    std::deque<Entry> entries_;
};

}  // namespace fcc::agent
