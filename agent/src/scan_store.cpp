/*
 * Keeps recent scan images in a deque, oldest first, behind one mutex. Each add or find first
 * drops expired entries from the front. add then evicts the oldest entries while the store is at
 * capacity. A find by id therefore only sees entries younger than the lifetime.
 */
#include "scan_store.h"

#include <algorithm>
#include <random>

namespace fcc::agent {
namespace {

std::string randomId() {
    std::random_device random;  // the kernel's random source
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    // Four 32-bit draws, each giving eight hex digits starting from the low nibble, make the
    // 32-digit id.
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = random();
        for (int j = 0; j < 8; ++j, bits >>= 4) id += kHex[bits & 15];
    }
    return id;
}

}  // namespace

ScanStore::ScanStore(std::size_t capacity, Clock::duration lifetime) : capacity_(capacity), lifetime_(lifetime) {}

std::string ScanStore::add(std::vector<uint8_t> pixels, Clock::time_point now) {
    std::string id = randomId();
    const std::lock_guard lock(mutex_);
    dropExpired(now);
    while (entries_.size() >= capacity_) entries_.pop_front();
    entries_.push_back(Entry{id, now, std::move(pixels)});
    return id;
}

std::optional<std::vector<uint8_t>> ScanStore::find(const std::string& id, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    dropExpired(now);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return std::nullopt;
    return it->pixels;
}

void ScanStore::dropExpired(Clock::time_point now) {
    while (!entries_.empty() && now - entries_.front().added >= lifetime_) entries_.pop_front();
}

}  // namespace fcc::agent
