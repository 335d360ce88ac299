// The socket layer on Linux: BSD sockets, epoll and an eventfd for wake-ups.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "socket.h"

namespace fcc::agent::net {
namespace {

int fdOf(Socket socket) { return static_cast<int>(socket); }

// Maps the portable flags to epoll's. kBroken has no counterpart because epoll reports hang-up and
// error on every watched descriptor anyway.
uint32_t epollEvents(uint32_t events) {
    uint32_t out = 0;
    if ((events & kReadable) != 0) out |= EPOLLIN;
    if ((events & kWritable) != 0) out |= EPOLLOUT;
    if ((events & kPeerClosed) != 0) out |= EPOLLRDHUP;
    return out;
}

// EPOLLHUP or EPOLLERR both become kBroken, so a caller watching only kReadable still learns of a
// dead connection.
uint32_t ourEvents(uint32_t events) {
    uint32_t out = 0;
    if ((events & EPOLLIN) != 0) out |= kReadable;
    if ((events & EPOLLOUT) != 0) out |= kWritable;
    if ((events & EPOLLRDHUP) != 0) out |= kPeerClosed;
    if ((events & (EPOLLHUP | EPOLLERR)) != 0) out |= kBroken;
    return out;
}

}  // namespace

// Linux needs no process-wide start-up, so the runtime object does nothing here.
NetworkRuntime::NetworkRuntime() = default;
NetworkRuntime::~NetworkRuntime() = default;

std::optional<std::array<uint8_t, 4>> numericIpv4(const std::string& text) {
    std::array<uint8_t, 4> bytes{};
    // inet_pton returns 1 only for a well-formed address of that family. Any other result gives
    // nothing.
    if (::inet_pton(AF_INET, text.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

std::optional<std::array<uint8_t, 16>> numericIpv6(const std::string& text) {
    std::array<uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

Socket listenOn(ListenAddress& address) {
    const int family = address.ipv6 ? AF_INET6 : AF_INET;
    // Close-on-exec and non-blocking are set in the call that creates the socket. This keeps the
    // socket out of child processes and lets accept return at once when nothing waits.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage{};
    socklen_t size = 0;
    // For IPv6, V6ONLY restricts the socket to IPv6 peers, so IPv4-mapped connections do not reach
    // it.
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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 256) != 0) {
        // errno is copied before close, which may overwrite it.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on " + authority(address) + ": " + reason);
    }
    socklen_t bound = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &bound);
    address.port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return static_cast<Socket>(fd);
}

std::optional<Socket> acceptConnection(Socket listening) {
    // accept4 sets the connection's flags in the same call, rather than in a later fcntl.
    const int fd = ::accept4(fdOf(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;  // EAGAIN, or a connection that went away meanwhile
    return static_cast<Socket>(fd);
}

long receiveSome(Socket socket, char* buffer, std::size_t size) {
    const ssize_t got = ::recv(fdOf(socket), buffer, size, 0);
    // EINTR counts as would-block, so the caller waits for the poller, which still reports the
    // socket readable while bytes remain.
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
    return static_cast<long>(got);
}

long sendSome(Socket socket, const char* data, std::size_t size) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error, returned as kFailed, instead
    // of a SIGPIPE that would end the process.
    const ssize_t sent = ::send(fdOf(socket), data, size, MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
    return static_cast<long>(sent);
}

void shutdownSending(Socket socket) { ::shutdown(fdOf(socket), SHUT_WR); }

void closeSocket(Socket socket) { ::close(fdOf(socket)); }

// Both descriptors start at -1 so the constructor can tell which one it must close when the other
// fails.
struct Poller::State {
    int epoll = -1;
    int wake = -1;
};

// The wake-up eventfd is registered with an id no connection has.
constexpr uint64_t kWakeId = ~uint64_t{0};

Poller::Poller() : state_(std::make_unique<State>()) {
    state_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->epoll < 0 || state_->wake < 0) {
        const std::string reason = std::strerror(errno);
        for (const int fd : {state_->epoll, state_->wake})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot start the HTTP server: " + reason);
    }
    // The eventfd is watched level-triggered. It stays readable while its counter is non-zero,
    // which is why wait reads it back to zero.
    epoll_event waking{EPOLLIN, {.u64 = kWakeId}};
    ::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, state_->wake, &waking);
}

Poller::~Poller() {
    ::close(state_->wake);
    ::close(state_->epoll);
}

// Without EPOLLET the watch is level-triggered: a socket with unread bytes or free send space is
// reported on every wait until the caller acts.
void Poller::add(Socket socket, uint64_t id, uint32_t events) {
    epoll_event event{epollEvents(events), {.u64 = id}};
    ::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, fdOf(socket), &event);
}

void Poller::modify(Socket socket, uint64_t id, uint32_t events) {
    epoll_event event{epollEvents(events), {.u64 = id}};
    ::epoll_ctl(state_->epoll, EPOLL_CTL_MOD, fdOf(socket), &event);
}

void Poller::remove(Socket socket) { ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, fdOf(socket), nullptr); }

std::vector<Ready> Poller::wait(int timeoutMs) {
    // At most 64 events are returned per call. Because of level triggering, sockets left out are
    // reported by the next wait.
    std::array<epoll_event, 64> events{};
    // On timeout or error, including EINTR, the count is 0 or -1 and the loop adds nothing, so the
    // caller gets an empty list.
    const int count = ::epoll_wait(state_->epoll, events.data(), static_cast<int>(events.size()), timeoutMs);
    std::vector<Ready> ready;
    for (int i = 0; i < count; ++i) {
        const epoll_event& event = events[static_cast<std::size_t>(i)];
        if (event.data.u64 == kWakeId) {
            uint64_t value = 0;
            // The read resets the counter, so several wakes before one wait come out as a single
            // wake-up.
            [[maybe_unused]] const ssize_t got = ::read(state_->wake, &value, sizeof value);
            continue;
        }
        ready.push_back({event.data.u64, ourEvents(event.events)});
    }
    return ready;
}

void Poller::wake() {
    const uint64_t one = 1;
    // Adds 1 to the counter. Because the eventfd is non-blocking, this call never waits.
    [[maybe_unused]] const ssize_t written = ::write(state_->wake, &one, sizeof one);
}

}  // namespace fcc::agent::net
