// Memory for request bodies, shared by all connections. A body is reserved
// by its declared Content-Length when its head is admitted, before any of
// it is read; when the budget cannot hold it the request is answered 503
// at once. Small bodies (an ordinary check, the JSON endpoints) have a part
// of the budget that large ones cannot take.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

namespace fcc::agent {

inline constexpr std::size_t kBodyBudgetBytes = 128u << 20;      // all bodies buffered at once
inline constexpr std::size_t kLargeBodyBudgetBytes = 96u << 20;  // of which bodies over kSmallBodyBytes
inline constexpr std::size_t kSmallBodyBytes = 4u << 20;

class BodyBudget {
public:
    // Bytes of the budget held for one body; given back when destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept { *this = std::move(other); }
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation() { release(); }
        void release();
        std::size_t bytes() const { return bytes_; }

    private:
        friend class BodyBudget;
        Reservation(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
        BodyBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    BodyBudget(std::size_t total = kBodyBudgetBytes, std::size_t large = kLargeBodyBudgetBytes,
               std::size_t smallBody = kSmallBodyBytes);

    // Nothing when the budget cannot hold bytes now.
    std::optional<Reservation> reserve(std::size_t bytes);
    std::size_t inUse();

private:
    void give(std::size_t bytes);

    const std::size_t total_;
    const std::size_t large_;
    const std::size_t smallBody_;
    std::mutex mutex_;
    std::size_t used_ = 0;
    std::size_t largeUsed_ = 0;
};

}  // namespace fcc::agent
