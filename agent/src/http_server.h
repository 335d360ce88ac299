// The HTTP side of the agent: a listening socket on the loopback interface,
// one event-loop thread that receives requests and sends answers for every
// connection, and workers that answer the requests once their body is in.
// Every refusal, also of requests that are not well-formed HTTP, is an
// answer of our own in the agent's JSON form with the agent's headers, and
// gets its log line.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "agent.h"
#include "body_budget.h"
#include "connection.h"
#include "listen_address.h"
#include "socket.h"
#include "worker_pool.h"

namespace fcc::agent {

// Requests answered at once: status, page, device and scan (one scan at a
// time, so one worker at most waits on the scanner).
inline constexpr std::size_t kQuickWorkers = 4;
// Checks decode images: at most this many run at once, this many more wait
// (each at most kCheckWaitLimit); beyond that a check is answered 503.
inline constexpr std::size_t kChecksAtOnce = 2;
inline constexpr std::size_t kChecksWaiting = 16;
inline constexpr auto kCheckWaitLimit = std::chrono::seconds(10);
inline constexpr int kRetryAfterSeconds = 2;
inline constexpr auto kStopWait = std::chrono::seconds(5);

class HttpServer {
public:
    // Serves the socket of net::listenOn, which it owns from here on; its
    // log lines go to log (standard error, or a service's log file).
    HttpServer(Agent& agent, net::Socket socket, std::FILE* log = stderr);
    // Stops accepting connections, ends a running scan, lets the requests
    // under way answer (for a few seconds at most), then stops.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

private:
    void loop();
    void accept();
    void onEvent(uint64_t id, uint32_t events);
    void readFrom(Connection& connection);
    void processInput(Connection& connection);
    void startRequest(Connection& connection, struct ParsedHead&& head);
    void dispatch(Connection& connection);
    void answer(Connection& connection, HttpResponse response, bool close);
    void refuse(Connection& connection, int status, const std::string& reason, bool close = true);
    void writeTo(Connection& connection);
    void afterAnswer(Connection& connection);
    void closeConnection(uint64_t id, const char* logReason = nullptr);
    void reap();
    void finishCompleted();
    void checkTimes();
    void watch(Connection& connection);
    void log(const HttpRequest* request, const std::string& outcome, Clock::time_point started);

    Agent& agent_;
    std::FILE* log_;
    net::Socket listen_ = net::kNoSocket;
    net::Poller poller_;
    BodyBudget budget_;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    uint64_t nextId_ = 1;  // 0: the listening socket
    std::vector<std::shared_ptr<Exchange>> abandonedScans_;
    std::vector<uint64_t> closed_;   // closed connections, erased by reap
    std::vector<uint64_t> pending_;  // connections with a request received ahead of their last answer
    std::array<char, 64u << 10> buffer_{};
    std::atomic<bool> stopping_{false};

    std::mutex completedMutex_;
    std::vector<std::pair<uint64_t, std::shared_ptr<Exchange>>> completed_;

    // Last, so that they are gone (their jobs done) before the rest.
    std::thread thread_;
    std::unique_ptr<WorkerPool> quick_;
    std::unique_ptr<WorkerPool> checks_;
};

}  // namespace fcc::agent
