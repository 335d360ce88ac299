/*
 * Keeps the shared body budget: reserve checks and counts bytes under one mutex, and each
 * Reservation hands its bytes back through give when it is released, moved over or destroyed.
 */
#include "body_budget.h"

#include <utility>

namespace fcc::agent {

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        // exchange leaves the source empty, so its destructor gives nothing back a second time.
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void BodyBudget::Reservation::release() {
    if (budget_ != nullptr) budget_->give(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

BodyBudget::BodyBudget(std::size_t total, std::size_t large, std::size_t smallBody)
    : total_(total), large_(large), smallBody_(smallBody) {}

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    const bool large = bytes > smallBody_;
    // Subtracting instead of adding cannot overflow. A large body must also fit the large share,
    // so with 94 MiB of large bodies held, a 5 MiB body is refused while a 3 MiB one still fits.
    if (bytes > total_ - used_ || (large && bytes > large_ - largeUsed_)) return std::nullopt;
    used_ += bytes;
    if (large) largeUsed_ += bytes;
    return Reservation(this, bytes);
}

std::size_t BodyBudget::inUse() {
    const std::lock_guard lock(mutex_);
    return used_;
}

void BodyBudget::give(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    used_ -= bytes;
    // Sorted by the same size test as reserve, so largeUsed_ drops by exactly what was added.
    if (bytes > smallBody_) largeUsed_ -= bytes;
}

}  // namespace fcc::agent
