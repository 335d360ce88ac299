/*
 * Runs an HTTP/1.1 server on one event-loop thread that reads heads and bodies, hands each
 * admitted request to one of two worker pools, and writes the answers back. Each connection moves
 * through phases: Idle, Head, Body, Working, Sending, then Idle again or Closing, and watch() sets
 * which poller events count in each phase. Worker jobs touch only their shared Exchange and hand
 * it back through completed_ under completedMutex_, then wake the poller; finishCompleted()
 * answers on the loop thread. Closing only marks a connection and queues its id in closed_. reap()
 * erases it later, so references held during one pass stay valid.
 */
#include "http_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "http_parser.h"
#include "http_response.h"

namespace fcc::agent {
namespace {

// The poller id reported for the listening socket, which loop() routes to accept() rather than to
// onEvent().
constexpr uint64_t kListenId = 0;
// The poller wait doubles as the timer, so timeouts and the stop deadline are looked at at least
// every 100 ms even with no traffic.
constexpr auto kTick = std::chrono::milliseconds(100);

// Text for the log: printable characters only, shortened. The log never
// holds a body, an image or a score.
std::string loggable(std::string_view text) {
    std::string out;
    // Each byte outside the printable range, including every byte of a multi-byte UTF-8 character,
    // becomes '?'. At most kEchoedPathLength bytes are kept.
    for (const char c : text.substr(0, kEchoedPathLength)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

// A 503 built by errorAnswer, with a Retry-After header of kRetryAfterSeconds.
HttpResponse busy(const std::string& reason) {
    HttpResponse response = errorAnswer(503, reason);
    response.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
    return response;
}

// Idle, Linger and None give null, so checkTimes closes an idle or lingering connection without a
// log line.
const char* overrunReason(Overrun overrun) {
    switch (overrun) {
        case Overrun::Head: return "the request head did not arrive within 10 s of its first byte";
        case Overrun::Body: return "the request body did not arrive in time";
        case Overrun::Send: return "closed: the client did not take its answer";
        case Overrun::Idle:
        case Overrun::Linger:
        case Overrun::None: break;
    }
    return nullptr;
}

}  // namespace

// Both pools exist before the loop thread starts, since the first request it dispatches submits to
// one of them.
HttpServer::HttpServer(Agent& agent, net::Socket socket, std::FILE* log) : agent_(agent), log_(log), listen_(socket) {
    poller_.add(listen_, kListenId, net::kReadable);
    quick_ = std::make_unique<WorkerPool>(kQuickWorkers, kMaxRequests);
    checks_ = std::make_unique<WorkerPool>(kChecksAtOnce, kChecksWaiting);
    thread_ = std::thread([this] { loop(); });
}

// The loop thread is joined first, so nothing else touches connections_. The pools are released
// next, while the members their jobs use (completed_, poller_) still exist.
HttpServer::~HttpServer() {
    stopping_ = true;
    poller_.wake();
    thread_.join();
    checks_.reset();
    quick_.reset();
    for (auto& [id, connection] : connections_)
        if (!connection->closed) net::closeSocket(connection->fd);
    connections_.clear();
}

void HttpServer::loop() {
    // On the first pass after stopping_ is set, the listener is closed and every connection not in
    // Working or Sending is closed. After that, the loop keeps running only while some request is
    // worked on or sent, and for no longer than kStopWait.
    bool stopSeen = false;
    Clock::time_point stopDeadline;
    for (;;) {
        if (stopping_ && !stopSeen) {
            stopSeen = true;
            stopDeadline = Clock::now() + kStopWait;
            poller_.remove(listen_);
            net::closeSocket(listen_);
            listen_ = net::kNoSocket;
            agent_.cancelScan();
            std::vector<uint64_t> waiting;
            for (const auto& [id, connection] : connections_)
                if (!connection->closed && connection->phase != Phase::Working && connection->phase != Phase::Sending) waiting.push_back(id);
            for (const uint64_t id : waiting) closeConnection(id);
        }
        if (stopSeen) {
            const bool underWay = std::any_of(connections_.begin(), connections_.end(), [](const auto& entry) {
                return !entry.second->closed && (entry.second->phase == Phase::Working || entry.second->phase == Phase::Sending);
            });
            if (!underWay || Clock::now() > stopDeadline) return;
            agent_.cancelScan();  // again: a cancel just before a capture starts does not reach it
        }
        for (const net::Ready& ready : poller_.wait(static_cast<int>(kTick.count()))) {
            if (ready.id == kListenId) {
                // The listener may already be closed by the stop while an event for it is still
                // reported.
                if (listen_ != net::kNoSocket) accept();
            } else {
                onEvent(ready.id, ready.events);
            }
        }
        finishCompleted();
        checkTimes();
        // Connections queued here finished an answer with bytes of a next request already read.
        // Processing one can queue another, so the swap repeats until none remain, and only
        // connections still Idle are taken up.
        while (!pending_.empty()) {
            std::vector<uint64_t> ready;
            ready.swap(pending_);
            for (const uint64_t id : ready) {
                const auto found = connections_.find(id);
                if (found != connections_.end() && !found->second->closed && found->second->phase == Phase::Idle)
                    processInput(*found->second);
            }
        }
        // Reaped last, so connections closed anywhere in this pass stayed in connections_ while
        // code above held references to them.
        reap();
    }
}

void HttpServer::accept() {
    // A few at a time, so that the heads of those accepted are read between.
    for (int taken = 0; taken < 32; ++taken) {
        const auto accepted = net::acceptConnection(listen_);
        if (!accepted) return;  // none waiting, or a connection that went away meanwhile
        const net::Socket fd = *accepted;
        const Clock::time_point now = Clock::now();
        // Closed but unreaped connections would otherwise count towards kMaxConnections.
        reap();
        if (connections_.size() >= kMaxConnections) {
            // The place of the connection doing least, else a refusal.
            Connection* victim = nullptr;
            // A connection for which evictionRank gives nothing is never chosen. Among the rest
            // the lowest rank wins, and on a tie the older since: ranks 2 and 1 pick the 1.
            int victimRank = 0;
            for (const auto& [id, connection] : connections_) {
                const auto rank = evictionRank(*connection, now);
                if (!rank) continue;
                if (victim == nullptr || *rank < victimRank || (*rank == victimRank && connection->since < victim->since)) {
                    victim = connection.get();
                    victimRank = *rank;
                }
            }
            if (victim != nullptr) {
                // Only a connection in the middle of a request gets a log line about its closing.
                const bool request = victim->phase == Phase::Head || victim->phase == Phase::Body;
                closeConnection(victim->id, request ? "closed: the connection limit is reached and this request was slow" : nullptr);
                reap();
            } else {
                // With nobody to evict, the new socket gets a 503 with "Connection: close" in a
                // single sendSome, whose result is not checked, and is closed at once without ever
                // joining connections_.
                HttpResponse response = busy("the agent is at its connection limit; try again shortly");
                agent_.finish(HttpRequest{}, response);
                const std::string bytes = serialiseResponse(response, true, false);
                net::sendSome(fd, bytes.data(), bytes.size());
                net::closeSocket(fd);
                log(nullptr, "503", now);
                continue;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->id = nextId_++;
        connection->since = now;
        // The reference is taken before the move; the Connection stays at the same heap address
        // inside its unique_ptr.
        Connection& added = *connection;
        connections_.emplace(added.id, std::move(connection));
        poller_.add(fd, added.id, net::kReadable | net::kPeerClosed);
    }
}

// Working watches only the peer closing, so a client leaving mid-work is noticed. Sending watches
// writability alone, since the mask is replaced rather than extended. Closing keeps reading so
// that late bytes can be drained.
void HttpServer::watch(Connection& connection) {
    uint32_t events = net::kPeerClosed;
    switch (connection.phase) {
        case Phase::Idle:
        case Phase::Head:
        case Phase::Body:
        case Phase::Closing: events |= net::kReadable; break;
        case Phase::Sending: events = net::kWritable; break;
        case Phase::Working: break;
    }
    poller_.modify(connection.fd, connection.id, events);
}

void HttpServer::onEvent(uint64_t id, uint32_t events) {
    const auto found = connections_.find(id);
    if (found == connections_.end() || found->second->closed) return;
    Connection& connection = *found->second;
    switch (connection.phase) {
        case Phase::Working:
            // The client went away while its request is answered: a scan
            // ends now and is not kept; the answer has nobody to go to.
            if ((events & (net::kPeerClosed | net::kBroken)) != 0) {
                connection.exchange->clientGone = true;
                // Only a scan is told to stop and kept in abandonedScans_. That holds the exchange
                // alive until its job sets finished, and checkTimes repeats abandonScan meanwhile.
                if (connection.exchange->work == Work::Scan) {
                    agent_.abandonScan();
                    abandonedScans_.push_back(connection.exchange);
                }
                closeConnection(id);
            }
            return;
        case Phase::Sending:
            // A broken socket that still reports writable is tried anyway; writeTo closes it when
            // sendSome fails.
            if ((events & net::kBroken) != 0 && (events & net::kWritable) == 0) {
                closeConnection(id, "closed: the client went away before its answer");
                return;
            }
            writeTo(connection);
            return;
        default: readFrom(connection); return;
    }
}

void HttpServer::readFrom(Connection& connection) {
    // buffer_ is shared by all connections, so its bytes are copied into the body or input before
    // the next receive.
    const long got = net::receiveSome(connection.fd, buffer_.data(), buffer_.size());
    if (got == net::kWouldBlock) return;
    // Zero is an orderly close by the peer, and a negative value other than kWouldBlock is an
    // error; both end the connection.
    if (got <= 0) {
        const bool midRequest = connection.phase == Phase::Head || connection.phase == Phase::Body;
        closeConnection(connection.id, midRequest ? "closed: the client went away in the middle of its request" : nullptr);
        return;
    }
    const std::string_view bytes(buffer_.data(), static_cast<std::size_t>(got));
    // In Closing, bytes are received only to be dropped, until the linger deadline or the client's
    // own close.
    if (connection.phase == Phase::Closing) return;  // read and dropped
    if (connection.phase == Phase::Body) {
        std::string& body = connection.exchange->request.body;
        // Bytes up to the announced length go to the body, and any rest waits in input as the
        // start of a next request. With contentLength 100, 90 bytes held and 30 arriving, 10 go to
        // the body and 20 to input.
        const std::size_t take = std::min(bytes.size(), connection.contentLength - body.size());
        body.append(bytes.substr(0, take));
        connection.input.append(bytes.substr(take));
    } else {
        connection.input.append(bytes);
    }
    processInput(connection);
}

void HttpServer::processInput(Connection& connection) {
    // After a head is accepted, the loop goes round again so that body bytes received with it are
    // consumed at once.
    while (!connection.closed) {
        if (connection.phase == Phase::Idle || connection.phase == Phase::Head) {
            if (connection.input.empty()) return;
            if (connection.phase == Phase::Idle) {
                connection.phase = Phase::Head;
                connection.since = Clock::now();  // the head's time starts at its first byte
            }
            // A head sent a byte at a time is looked at again only when a line ends.
            const std::size_t looked = std::exchange(connection.headLooked, connection.input.size());
            if (looked >= kMaxMethodLength + 2 && connection.input.size() <= kMaxHeadBytes &&
                connection.input.find('\n', looked) == std::string::npos)
                return;
            HeadScan scan;
            ParsedHead head;
            try {
                scan = scanHead(connection.input);
                if (scan.state == HeadState::NotHttp) {
                    closeConnection(connection.id, "closed: not an HTTP request");
                    return;
                }
                if (scan.state == HeadState::Incomplete) return;
                // parseHead gets the head alone, without the empty lines before it or the bytes
                // after it.
                head = parseHead(std::string_view(connection.input).substr(scan.skipped, scan.length));
            } catch (const HttpError& e) {
                // The HttpError's status and text become the answer.
                refuse(connection, e.status(), e.what());
                return;
            }
            // What stays in input after the head is its body or a next request.
            connection.input.erase(0, scan.skipped + scan.length);
            connection.headLooked = 0;
            startRequest(connection, std::move(head));
            continue;
        }
        if (connection.phase == Phase::Body) {
            std::string& body = connection.exchange->request.body;
            const std::size_t take = std::min(connection.input.size(), connection.contentLength - body.size());
            body.append(connection.input, 0, take);
            connection.input.erase(0, take);
            // Only a request with a positive contentLength reaches Body, so a zero-length body
            // never waits here.
            if (body.size() == connection.contentLength) dispatch(connection);
        }
        return;
    }
}

void HttpServer::startRequest(Connection& connection, ParsedHead&& head) {
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(head.request);
    // The log measures the request from the first byte of its head.
    exchange->started = connection.since;
    connection.exchange = exchange;
    connection.keepAlive = head.keepAlive;
    connection.headRequest = exchange->request.method == "HEAD";
    connection.contentLength = head.contentLength;

    Admission admission;
    try {
        admission = agent_.admit(exchange->request);
    } catch (const std::exception& e) {
        std::fprintf(log_, "kestrom-agent: internal error: %s\n", e.what());
        admission.refusal = errorAnswer(500, "internal error");
    }
    // Refused from the head alone: answered before any of the body is read,
    // and closed after the answer when a body was announced.
    if (admission.refusal) {
        // Closing after a refusal that announced a body keeps the unread body from being parsed as
        // the next request; Closing drains it instead.
        answer(connection, std::move(*admission.refusal), head.contentLength > 0);
        return;
    }
    exchange->work = admission.work;
    // The new request is still in Head, so it is not counted; requests being received, worked on
    // or sent are.
    const auto underWay = std::count_if(connections_.begin(), connections_.end(), [](const auto& entry) {
        const Phase phase = entry.second->phase;
        return !entry.second->closed && (phase == Phase::Body || phase == Phase::Working || phase == Phase::Sending);
    });
    if (static_cast<std::size_t>(underWay) >= kMaxRequests) {
        // A body that trickles in gives its place up, else this request waits for its turn.
        Connection* slowest = nullptr;
        const Clock::time_point now = Clock::now();
        for (const auto& [id, other] : connections_) {
            // Only a connection still receiving its body, and one evictionRank allows, can be
            // refused, and the one whose body began longest ago is picked.
            if (other->closed || other->phase != Phase::Body || !evictionRank(*other, now)) continue;
            if (slowest == nullptr || other->since < slowest->since) slowest = other.get();
        }
        if (slowest == nullptr) {
            answer(connection, busy("the agent is answering too many requests at once; try again shortly"), head.contentLength > 0);
            return;
        }
        refuse(*slowest, 408, "the request body arrives too slowly while others wait");
    }
    if (head.contentLength > 0) {
        // The body's size is reserved from budget_ before any of it is read. exchange->body holds
        // the reservation until the job or a refusal releases it.
        auto reservation = budget_.reserve(head.contentLength);
        if (!reservation) {
            answer(connection, busy("the agent is receiving too much at once; try again shortly"), true);
            return;
        }
        exchange->body = std::move(*reservation);
        exchange->request.body.reserve(head.contentLength);
        // 100 Continue goes out only after admission and the reservation succeed, so a refused
        // client gets its answer instead. It is one sendSome, whose result is not checked.
        if (head.expectContinue) {
            const std::string_view go = kContinue;
            net::sendSome(connection.fd, go.data(), go.size());
        }
        connection.phase = Phase::Body;
        connection.since = Clock::now();
        // The body deadline depends on its announced length through bodyTimeout.
        connection.deadline = connection.since + bodyTimeout(head.contentLength);
        return;  // processInput takes what came with the head
    }
    dispatch(connection);
}

void HttpServer::dispatch(Connection& connection) {
    std::shared_ptr<Exchange> exchange = connection.exchange;
    exchange->queued = Clock::now();
    const uint64_t id = connection.id;
    // The job owns a shared_ptr to the exchange, so the exchange outlives a connection closed
    // while it runs. It touches only the exchange, completed_ and the poller's wake.
    auto job = [this, exchange, id] {
        // Jobs still queued when the stop begins answer 503 without being handled.
        if (stopping_) {
            exchange->response = busy("the agent is stopping");
        } else if (exchange->work == Work::Check && Clock::now() - exchange->queued > kCheckWaitLimit) {
            exchange->response = busy("too many checks are waiting; try again shortly");
        } else {
            try {
                // clientGone is passed by address; onEvent sets it when the client leaves during
                // the work.
                exchange->response = agent_.handle(exchange->request, &exchange->clientGone);
            } catch (const std::exception& e) {
                std::fprintf(log_, "kestrom-agent: internal error: %s\n", e.what());
                exchange->response = errorAnswer(500, "internal error");
            }
        }
        // Body memory and its reservation are freed on the worker as soon as the request is
        // handled, before the answer is sent.
        std::string().swap(exchange->request.body);
        exchange->body.release();
        // finished is set before the hand-back; finishCompleted relies on it to drop abandoned
        // scans.
        exchange->finished = true;
        {
            const std::lock_guard lock(completedMutex_);
            completed_.emplace_back(id, exchange);
        }
        // Wakes the poller so the answer goes out without waiting for the tick.
        poller_.wake();
    };
    connection.phase = Phase::Working;
    watch(connection);
    WorkerPool& pool = exchange->work == Work::Check ? *checks_ : *quick_;
    // A pool that takes no more jobs gives a 503 at once. The body is freed first, and the
    // connection may stay open.
    if (!pool.submit(std::move(job))) {
        std::string().swap(exchange->request.body);
        exchange->body.release();
        answer(connection, busy(exchange->work == Work::Check ? "too many checks are waiting; try again shortly"
                                                               : "the agent is busy; try again shortly"),
               false);
    }
}

void HttpServer::finishCompleted() {
    std::vector<std::pair<uint64_t, std::shared_ptr<Exchange>>> done;
    {
        const std::lock_guard lock(completedMutex_);
        // Swapping under the lock keeps workers from waiting while answers are written.
        done.swap(completed_);
    }
    for (auto& [id, exchange] : done) {
        const auto found = connections_.find(id);
        // The exchange comparison also skips a connection that has moved on to another request;
        // such a result is only logged.
        if (found == connections_.end() || found->second->closed || found->second->exchange != exchange) {
            log(&exchange->request, "closed: the client went away before its answer", exchange->started);
            continue;
        }
        answer(*found->second, std::move(exchange->response), false);
    }
    // A scan leaves this list once its job has finished, which ends the repeated abandonScan in
    // checkTimes.
    std::erase_if(abandonedScans_, [](const std::shared_ptr<Exchange>& exchange) { return exchange->finished.load(); });
}

void HttpServer::answer(Connection& connection, HttpResponse response, bool close) {
    const HttpRequest empty;
    const HttpRequest& request = connection.exchange != nullptr ? connection.exchange->request : empty;
    agent_.finish(request, response);
    // The connection is kept only if the client asked for it, the caller did not ask to close, and
    // the server is not stopping.
    const bool keepAlive = connection.keepAlive && !close && !stopping_;
    connection.output = serialiseResponse(response, !connection.headRequest, keepAlive);
    connection.sent = 0;
    connection.closeAfterSending = !keepAlive;
    log(connection.exchange != nullptr ? &request : nullptr, std::to_string(response.status),
        connection.exchange != nullptr ? connection.exchange->started : connection.since);
    connection.phase = Phase::Sending;
    connection.since = Clock::now();
    connection.deadline = connection.since + kSendTimeout;
    watch(connection);
    // Writing starts at once. When everything fits, afterAnswer runs inside this call.
    writeTo(connection);
}

void HttpServer::refuse(Connection& connection, int status, const std::string& reason, bool close) {
    if (connection.exchange != nullptr) {
        std::string().swap(connection.exchange->request.body);
        connection.exchange->body.release();
    }
    // Cleared so that an error answer to a HEAD request still carries its body.
    connection.headRequest = false;
    answer(connection, errorAnswer(status, reason), close);
}

void HttpServer::writeTo(Connection& connection) {
    // After a partial write, the next writable event resumes at sent.
    while (connection.sent < connection.output.size()) {
        const long n = net::sendSome(connection.fd, connection.output.data() + connection.sent,
                                     connection.output.size() - connection.sent);
        if (n == net::kWouldBlock) return;
        if (n <= 0) {
            closeConnection(connection.id, "closed: the client went away before its answer");
            return;
        }
        connection.sent += static_cast<std::size_t>(n);
    }
    afterAnswer(connection);
}

void HttpServer::afterAnswer(Connection& connection) {
    // Swapping with an empty string frees the answer's memory rather than just clearing it.
    std::string().swap(connection.output);
    connection.exchange.reset();
    connection.since = Clock::now();
    if (connection.closeAfterSending) {
        // The client may still be sending (a refused body): read and drop
        // it for a moment so that the answer is not lost to a reset.
        net::shutdownSending(connection.fd);
        connection.input.clear();
        connection.phase = Phase::Closing;
        connection.deadline = connection.since + kLingerTimeout;
        watch(connection);
        return;
    }
    connection.phase = Phase::Idle;
    watch(connection);
    // Queued rather than processed here, because afterAnswer can run inside processInput through
    // answer and writeTo; loop() takes it up on the same pass.
    if (!connection.input.empty()) pending_.push_back(connection.id);  // a request sent ahead of this answer
}

// Only marks the connection closed and queues it for reap, so callers holding a reference still
// see a valid Connection with closed set. A second call for the same id does nothing.
void HttpServer::closeConnection(uint64_t id, const char* logReason) {
    const auto found = connections_.find(id);
    if (found == connections_.end() || found->second->closed) return;
    Connection& connection = *found->second;
    if (logReason != nullptr)
        log(connection.exchange != nullptr ? &connection.exchange->request : nullptr, logReason,
            connection.exchange != nullptr ? connection.exchange->started : connection.since);
    poller_.remove(connection.fd);
    net::closeSocket(connection.fd);
    connection.fd = net::kNoSocket;
    connection.closed = true;
    closed_.push_back(id);
}

void HttpServer::reap() {
    for (const uint64_t id : closed_) connections_.erase(id);
    closed_.clear();
}

void HttpServer::checkTimes() {
    const Clock::time_point now = Clock::now();
    // At or above kBusyConnections, overrun is asked to judge with busyNow set.
    const bool busyNow = connections_.size() >= kBusyConnections;
    std::vector<std::pair<uint64_t, Overrun>> over;
    for (const auto& [id, connection] : connections_) {
        if (connection->closed) continue;
        const Overrun what = overrun(*connection, now, busyNow);
        if (what != Overrun::None) over.emplace_back(id, what);
    }
    // Each overrun is looked up again and skipped if closed, since acting on the list can close
    // connections.
    for (const auto& [id, what] : over) {
        const auto found = connections_.find(id);
        if (found == connections_.end() || found->second->closed) continue;
        Connection& connection = *found->second;
        // A head or body timeout is answered 408; Send, Idle and Linger overruns just close, and
        // only Send leaves a log line.
        if (what == Overrun::Head || what == Overrun::Body) {
            refuse(connection, 408, overrunReason(what));
        } else {
            closeConnection(id, overrunReason(what));
        }
    }
    // A cancel just before a capture starts does not reach it: repeated
    // until the scan of a client that went away has ended.
    if (!abandonedScans_.empty()) agent_.abandonScan();
}

void HttpServer::log(const HttpRequest* request, const std::string& outcome, Clock::time_point started) {
    // The duration runs from started, which is the head's first byte or, without a request, the
    // connection's since.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    std::fprintf(log_, "kestrom-agent: %s %s %s %lld ms\n", request != nullptr ? loggable(request->method).c_str() : "-",
                 request != nullptr ? loggable(request->path).c_str() : "-", outcome.c_str(), static_cast<long long>(ms));
}

}  // namespace fcc::agent
