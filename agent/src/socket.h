// The few socket calls the agent makes, the same on every platform: a
// listening socket on a loopback address, non-blocking connections, and a
// poller that reports which of them are ready and can be woken from any
// thread. socket_posix.cpp (epoll, eventfd) and socket_win32.cpp (Winsock,
// WSAPoll) implement it; nothing else in the agent names a platform call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listen_address.h"

namespace fcc::agent::net {

// A socket: a file descriptor, or a Winsock SOCKET.
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket{0};

// Winsock is started once for the process while one of these lives (a
// no-op elsewhere). Construct it before any other call of this file.
class NetworkRuntime {
public:
    NetworkRuntime();
    ~NetworkRuntime();
    NetworkRuntime(const NetworkRuntime&) = delete;
    NetworkRuntime& operator=(const NetworkRuntime&) = delete;
};

// The four or sixteen bytes of a numeric address, or nothing.
std::optional<std::array<uint8_t, 4>> numericIpv4(const std::string& text);
std::optional<std::array<uint8_t, 16>> numericIpv6(const std::string& text);

// A non-blocking listening socket; a port 0 in address is replaced by the
// one given. Throws std::runtime_error with the reason when it cannot.
Socket listenOn(ListenAddress& address);

// A connection waiting on a listening socket, non-blocking; nothing when
// none waits.
std::optional<Socket> acceptConnection(Socket listening);

// Bytes moved, or one of these.
inline constexpr long kWouldBlock = -1;  // nothing now; try when the poller says so
inline constexpr long kFailed = -2;      // the connection is broken
// 0: the peer closed its side.
long receiveSome(Socket socket, char* buffer, std::size_t size);
long sendSome(Socket socket, const char* data, std::size_t size);
// No more bytes from us; the peer still may send.
void shutdownSending(Socket socket);
void closeSocket(Socket socket);

// What a socket is watched for and what it reports.
enum Event : uint32_t {
    kReadable = 1u << 0,    // bytes (or the peer's end) to receive
    kWritable = 1u << 1,
    kPeerClosed = 1u << 2,  // the peer closed its sending side
    kBroken = 1u << 3,      // both sides closed, or an error (always reported)
};

struct Ready {
    uint64_t id;
    uint32_t events;
};

class Poller {
public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Watch socket for events (kReadable, kWritable, kPeerClosed), reported with id.
    void add(Socket socket, uint64_t id, uint32_t events);
    void modify(Socket socket, uint64_t id, uint32_t events);
    void remove(Socket socket);
    // Waits at most timeoutMs for ready sockets or a wake-up; a wake-up is
    // reported as nothing ready.
    std::vector<Ready> wait(int timeoutMs);
    // Ends a wait now or makes the next one return at once; from any thread.
    void wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fcc::agent::net
