/*
 * Time limits and eviction ranks for connections, worked out only from a connection's phase, its
 * timestamps and, for a body, how much of it has arrived.
 */
#include "connection.h"

namespace fcc::agent {

namespace {
// A body that has come at less than this rate after its first seconds may
// lose its place to a new connection when all are taken.
constexpr std::size_t kSlowBodyBytesPerSecond = 64u << 10;
constexpr auto kSlowBodyGrace = std::chrono::seconds(2);
}  // namespace

Clock::duration bodyTimeout(std::size_t contentLength) {
    // Whole MiB only: a 5 MiB body gets 15 s, and 1.5 MiB gets 11 s.
    return kBodyBaseTimeout + std::chrono::seconds(contentLength / kBodyBytesPerSecond);
}

Overrun overrun(const Connection& connection, Clock::time_point now, bool busy) {
    switch (connection.phase) {
        // The idle limit drops from 30 s to 2 s when the server is busy. A Working connection
        // never overruns here.
        case Phase::Idle: return now - connection.since > (busy ? kBusyIdleTimeout : kIdleTimeout) ? Overrun::Idle : Overrun::None;
        case Phase::Head: return now - connection.since > kHeadTimeout ? Overrun::Head : Overrun::None;
        case Phase::Body: return now > connection.deadline ? Overrun::Body : Overrun::None;
        case Phase::Sending: return now > connection.deadline ? Overrun::Send : Overrun::None;
        case Phase::Closing: return now > connection.deadline ? Overrun::Linger : Overrun::None;
        case Phase::Working: return Overrun::None;
    }
    return Overrun::None;
}

std::optional<int> evictionRank(const Connection& connection, Clock::time_point now) {
    switch (connection.phase) {
        case Phase::Closing: return 0;
        case Phase::Idle: return 1;
        case Phase::Head: return 2;
        case Phase::Body: {
            const auto elapsed = now - connection.since;
            // No body counts as slow in its first 2 s, and a connection without an exchange is
            // kept.
            if (elapsed < kSlowBodyGrace || connection.exchange == nullptr) return std::nullopt;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
            // For example, at 3 s elapsed a body must have reached 192 KiB; with less, it ranks 3
            // and may be evicted.
            const std::size_t expected = static_cast<std::size_t>(seconds) * kSlowBodyBytesPerSecond;
            if (connection.exchange->request.body.size() >= expected) return std::nullopt;
            return 3;
        }
        case Phase::Working:
        case Phase::Sending: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace fcc::agent
