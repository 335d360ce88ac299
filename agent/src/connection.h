// One client connection as the server's event loop sees it, and the time
// limits that apply to it in each phase.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "agent.h"
#include "body_budget.h"
#include "http_types.h"
#include "socket.h"

namespace fcc::agent {

using Clock = std::chrono::steady_clock;

// Requests under way at once (a body arriving, being answered, the answer
// being sent); a request head beyond them is answered 503.
inline constexpr std::size_t kMaxRequests = 64;
// Connections open at once. One that has not sent a complete head costs
// only its head (at most 16 KiB), so many are kept: slow or idle clients
// cannot take every place. When all are taken, a new one takes the place
// of the one doing least (see evictionRank), else it is answered 503.
inline constexpr std::size_t kMaxConnections = 256;
// From this many on, idle connections are closed after kBusyIdleTimeout.
inline constexpr std::size_t kBusyConnections = 192;
inline constexpr auto kIdleTimeout = std::chrono::seconds(30);      // before a request begins
inline constexpr auto kBusyIdleTimeout = std::chrono::seconds(2);   // the same near the limit
inline constexpr auto kHeadTimeout = std::chrono::seconds(10);      // from a request's first byte to its empty line
inline constexpr auto kBodyBaseTimeout = std::chrono::seconds(10);  // a body: this plus one second per MiB
inline constexpr std::size_t kBodyBytesPerSecond = 1u << 20;
inline constexpr auto kSendTimeout = std::chrono::seconds(30);      // for the client to take its answer
inline constexpr auto kLingerTimeout = std::chrono::seconds(1);     // reading what follows a closing answer

// A request between its head and its answer; shared with the worker that answers it.
struct Exchange {
    HttpRequest request;
    Work work = Work::Quick;
    Clock::time_point started;      // the request's first byte
    Clock::time_point queued;       // handed to a worker
    BodyBudget::Reservation body;   // held while the body is kept
    std::atomic<bool> clientGone{false};
    std::atomic<bool> finished{false};
    HttpResponse response;          // written by the worker before finished
};

enum class Phase {
    Idle,     // no byte of the next request yet
    Head,     // receiving a request head
    Body,     // receiving a body
    Working,  // a worker answers the request
    Sending,  // writing the answer
    Closing,  // the answer is out; reading what the client still sends, then closed
};

struct Connection {
    net::Socket fd = net::kNoSocket;
    uint64_t id = 0;
    Phase phase = Phase::Idle;
    std::string input;  // received bytes not used yet (a head, or a pipelined request)
    std::size_t headLooked = 0;  // of input, looked at for a head (scanned again only when a line ends)
    Clock::time_point since;     // the phase's start
    Clock::time_point deadline;  // of Body, Sending and Closing
    std::shared_ptr<Exchange> exchange;
    std::size_t contentLength = 0;
    bool keepAlive = false;
    bool headRequest = false;
    std::string output;
    std::size_t sent = 0;
    bool closeAfterSending = false;
    bool closed = false;  // its socket is closed; the entry goes at the end of the loop's turn
};

// The body's time limit: kBodyBaseTimeout plus a second per MiB declared.
Clock::duration bodyTimeout(std::size_t contentLength);

// What a connection has overrun at now (a reason for the log), or nothing.
// busy: the server is near its connection limit.
enum class Overrun { None, Idle, Head, Body, Send, Linger };
Overrun overrun(const Connection& connection, Clock::time_point now, bool busy);

// How readily a connection gives its place to a new one when all are
// taken; nothing for one that must be kept (a request being answered, a
// body arriving at a fair rate). Lower ranks go first; within a rank the
// one whose phase began first.
std::optional<int> evictionRank(const Connection& connection, Clock::time_point now);

}  // namespace fcc::agent
