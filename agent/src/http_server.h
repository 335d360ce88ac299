// The HTTP side of the agent: a listening socket on the loopback interface
// and libmicrohttpd serving it, one thread per connection.
#pragma once

#include <atomic>
#include <cstdint>

#include "agent.h"
#include "listen_address.h"

struct MHD_Daemon;

namespace fcc::agent {

// Limits of the connections themselves.
inline constexpr unsigned kMaxConnections = 64;
inline constexpr unsigned kIdleTimeoutSeconds = 30;    // a connection that sends nothing
inline constexpr unsigned kRequestTimeoutSeconds = 60; // receiving one request's body

// Opens the listening socket; a port 0 in address is replaced by the one
// given. Throws std::runtime_error with the reason when it cannot.
int listenOn(ListenAddress& address);

// What the server's threads share: the agent and the count of requests
// between their head and their answer.
struct ServerContext {
    Agent* agent = nullptr;
    std::atomic<int> active{0};
};

class HttpServer {
public:
    // Serves the socket of listenOn, which it owns from here on.
    HttpServer(Agent& agent, int socket, bool ipv6);
    // Stops accepting connections, ends a running scan, lets the requests
    // under way answer (for a few seconds at most), then stops.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

private:
    ServerContext context_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace fcc::agent
