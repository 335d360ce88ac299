#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace fcc::agent {
namespace {

using Clock = std::chrono::steady_clock;

// One request between its head and its answer.
struct Exchange {
    explicit Exchange(ServerContext& server) : server(server), agent(server.agent) { ++server.active; }
    ~Exchange() { --server.active; }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    ServerContext& server;
    Agent* agent = nullptr;
    HttpRequest request;
    std::size_t bodyLimit = 0;
    Clock::time_point started;
    bool answered = false;
};

// The request line for the log: printable characters only, shortened. The
// log never holds a body, an image or a score.
std::string loggable(const std::string& text) {
    std::string out;
    for (const char c : text.substr(0, 120)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

MHD_Result collectHeader(void* target, MHD_ValueKind, const char* name, const char* value) {
    auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(target);
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headers.emplace_back(std::move(lower), value != nullptr ? value : "");
    return MHD_YES;
}

MHD_Result answer(MHD_Connection* connection, Exchange& exchange, HttpResponse response) {
    exchange.agent->finish(exchange.request, response);
    MHD_Response* reply =
        MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
    if (reply == nullptr) return MHD_NO;
    if (!response.contentType.empty()) MHD_add_response_header(reply, "Content-Type", response.contentType.c_str());
    for (const auto& [name, value] : response.headers) MHD_add_response_header(reply, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
    MHD_destroy_response(reply);
    exchange.answered = true;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exchange.started).count();
    std::fprintf(stderr, "kestrom-agent: %s %s %d %lld ms\n", loggable(exchange.request.method).c_str(),
                 loggable(exchange.request.path).c_str(), response.status, static_cast<long long>(ms));
    return queued;
}

MHD_Result onRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                     const char* /*version*/, const char* upload, size_t* uploadSize, void** state) {
    auto* exchange = static_cast<Exchange*>(*state);
    if (exchange == nullptr) {
        auto fresh = std::make_unique<Exchange>(*static_cast<ServerContext*>(context));
        fresh->started = Clock::now();
        fresh->request.method = method;
        fresh->request.path = url;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &fresh->request.headers);
        exchange = fresh.release();
        *state = exchange;
        Admission admission = exchange->agent->admit(exchange->request);
        // Refused from the head alone: answered before any of the body is
        // read; the connection is closed after the answer.
        if (admission.refusal) return answer(connection, *exchange, std::move(*admission.refusal));
        exchange->bodyLimit = admission.bodyLimit;
        return MHD_YES;
    }
    if (exchange->answered) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // A client that sends more than it announced, or too slowly, loses
        // its connection.
        if (exchange->request.body.size() + *uploadSize > exchange->bodyLimit) return MHD_NO;
        if (Clock::now() - exchange->started > std::chrono::seconds(kRequestTimeoutSeconds)) return MHD_NO;
        if (exchange->request.body.empty()) exchange->request.body.reserve(exchange->bodyLimit);
        exchange->request.body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    HttpResponse response;
    try {
        response = exchange->agent->handle(exchange->request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom-agent: internal error: %s\n", e.what());
        response = HttpResponse{500, "application/json", R"({"error":"internal error"})", {}};
    }
    exchange->request.body.clear();
    exchange->request.body.shrink_to_fit();
    return answer(connection, *exchange, std::move(response));
}

void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*state);
    *state = nullptr;
}

}  // namespace

int listenOn(ListenAddress& address) {
    const int family = address.ipv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (address.ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        ::inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr);
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        size = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        ::inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr);
        size = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 64) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on " + authority(address) + ": " + reason);
    }
    socklen_t bound = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &bound);
    address.port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

HttpServer::HttpServer(Agent& agent, int socket, bool ipv6) {
    context_.agent = &agent;
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ITC |
                           (ipv6 ? static_cast<unsigned>(MHD_USE_IPv6) : 0u);
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, &context_,
                               MHD_OPTION_LISTEN_SOCKET, socket,
                               MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
                               MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
                               MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr,
                               MHD_OPTION_END);
    if (daemon_ == nullptr) {
        ::close(socket);
        throw std::runtime_error("cannot start the HTTP server");
    }
}

HttpServer::~HttpServer() {
    const int listening = MHD_quiesce_daemon(daemon_);
    if (listening >= 0) ::close(listening);
    context_.agent->cancelScan();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (context_.active > 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MHD_stop_daemon(daemon_);
}

}  // namespace fcc::agent
