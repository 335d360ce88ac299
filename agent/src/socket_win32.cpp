// The socket layer on Windows: Winsock 2, WSAPoll, and a loopback UDP
// socket that sends itself a byte to wake a wait.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "socket.h"

namespace fcc::agent::net {
namespace {

SOCKET handleOf(Socket socket) { return static_cast<SOCKET>(socket); }

// Turns a Winsock or system error code into UTF-8 text. With FORMAT_MESSAGE_ALLOCATE_BUFFER,
// FormatMessageW allocates the text itself and stores its address through the pointer passed as
// the buffer. That is why &text is cast, and why LocalFree releases the text afterwards. Any
// failure falls back to the code's number.
std::string errorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (length > 0 && text != nullptr) {
        // The first conversion only measures the UTF-8 size; the second writes into a string of
        // exactly that size.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(std::max(bytes, 0)));
        // Trailing line breaks, spaces and full stops are trimmed afterwards, so the text fits
        // after a colon in a longer message.
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) out.pop_back();
    }
    if (text != nullptr) LocalFree(text);
    return out.empty() ? "Winsock error " + std::to_string(code) : out;
}

bool setNonBlocking(SOCKET socket) {
    u_long on = 1;
    return ioctlsocket(socket, FIONBIO, &on) == 0;
}

// WSAEINTR and WSAEINPROGRESS are treated like WSAEWOULDBLOCK: the connection is kept and the
// caller waits for the poller.
bool wouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINTR || code == WSAEINPROGRESS; }

// recv and send take an int length. Clamping to 2^30 keeps the cast in range, and a larger buffer
// then takes several calls, each reporting its part.
int sizeFor(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1u << 30)); }

}  // namespace

// Asks for Winsock 2.2. WSAStartup returns its error code directly, because WSAGetLastError is not
// available before start-up.
NetworkRuntime::NetworkRuntime() {
    WSADATA data{};
    if (const int code = WSAStartup(MAKEWORD(2, 2), &data); code != 0)
        throw std::runtime_error("cannot start Winsock: " + errorText(code));
}

NetworkRuntime::~NetworkRuntime() { WSACleanup(); }

std::optional<std::array<uint8_t, 4>> numericIpv4(const std::string& text) {
    std::array<uint8_t, 4> bytes{};
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

std::optional<std::array<uint8_t, 16>> numericIpv6(const std::string& text) {
    std::array<uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

Socket listenOn(ListenAddress& address) {
    const int family = address.ipv6 ? AF_INET6 : AF_INET;
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the listening socket out of child processes.
    const SOCKET socket = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) throw std::runtime_error("cannot open a socket: " + errorText(WSAGetLastError()));
    // No other program may take the port while the agent holds it (Windows'
    // SO_REUSEADDR would allow just that).
    const BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_storage storage{};
    int size = 0;
    if (address.ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr);
        setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
        size = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr);
        size = sizeof(sockaddr_in);
    }
    // Non-blocking mode is set after listen. A failure of bind, listen or the mode switch closes
    // the socket and throws with the last Winsock error, read before closesocket can replace it.
    if (bind(socket, reinterpret_cast<sockaddr*>(&storage), size) != 0 || listen(socket, 256) != 0 ||
        !setNonBlocking(socket)) {
        const std::string reason = errorText(WSAGetLastError());
        closesocket(socket);
        throw std::runtime_error("cannot listen on " + authority(address) + ": " + reason);
    }
    // Reading back the bound address yields the port Windows chose when 0 was asked for, and the
    // caller's address is updated with it.
    int bound = sizeof storage;
    getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &bound);
    address.port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return static_cast<Socket>(socket);
}

std::optional<Socket> acceptConnection(Socket listening) {
    const SOCKET socket = accept(handleOf(listening), nullptr, nullptr);
    if (socket == INVALID_SOCKET) return std::nullopt;  // none waiting, or one that went away meanwhile
    // A connection that cannot be made non-blocking is closed and reported as if none had been
    // waiting.
    if (!setNonBlocking(socket)) {
        closesocket(socket);
        return std::nullopt;
    }
    // accept takes no creation flags, so inheritance is cleared afterwards to keep the connection
    // out of child processes.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Socket>(socket);
}

long receiveSome(Socket socket, char* buffer, std::size_t size) {
    const int got = recv(handleOf(socket), buffer, sizeFor(size), 0);
    if (got == SOCKET_ERROR) return wouldBlock(WSAGetLastError()) ? kWouldBlock : kFailed;
    return got;
}

long sendSome(Socket socket, const char* data, std::size_t size) {
    const int sent = send(handleOf(socket), data, sizeFor(size), 0);
    if (sent == SOCKET_ERROR) return wouldBlock(WSAGetLastError()) ? kWouldBlock : kFailed;
    return sent;
}

void shutdownSending(Socket socket) { shutdown(handleOf(socket), SD_SEND); }

void closeSocket(Socket socket) { closesocket(handleOf(socket)); }

// WSAPoll has no "peer closed" event of its own: a socket watched only for
// that is watched for reading, and a byte peeked tells a closed peer (0)
// from a request sent ahead (then only a broken connection is reported
// until the socket is watched anew, as epoll leaves unread bytes waiting).
struct Poller::State {
    struct Watched {
        Socket socket;
        uint64_t id;
        uint32_t events;
        bool bytesWaiting = false;  // watched for kPeerClosed only, and bytes came
    };
    // Kept in the order sockets were added. wait lays them out after the wake socket in the same
    // order, so entry i here is slot i + 1 of the poll array.
    std::vector<Watched> watched;
    SOCKET wake = INVALID_SOCKET;
    sockaddr_in wakeAddress{};
    // Serialises wake calls made from several threads on the one UDP socket.
    std::mutex wakeMutex;

    std::vector<Watched>::iterator find(Socket socket) {
        return std::find_if(watched.begin(), watched.end(), [&](const Watched& w) { return w.socket == socket; });
    }
};

Poller::Poller() : state_(std::make_unique<State>()) {
    // A UDP socket on the loopback interface that sends to itself.
    state_->wake = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    // The address starts zeroed, so bind takes port 0 and the system picks one. getsockname reads
    // that port back, and connect aims the socket at itself, so send needs no address and only the
    // socket's own datagrams arrive.
    sockaddr_in& address = state_->wakeAddress;
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // Any failing step closes the socket if it was made and throws. Non-blocking mode lets wait
    // drain the datagrams and stop at would-block.
    if (state_->wake == INVALID_SOCKET || bind(state_->wake, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(state_->wake, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        connect(state_->wake, reinterpret_cast<sockaddr*>(&address), size) != 0 || !setNonBlocking(state_->wake)) {
        const std::string reason = errorText(WSAGetLastError());
        if (state_->wake != INVALID_SOCKET) closesocket(state_->wake);
        throw std::runtime_error("cannot start the HTTP server: " + reason);
    }
}

// Only the wake socket belongs to the poller; the watched sockets are not closed here.
Poller::~Poller() { closesocket(state_->wake); }

// WSAPoll keeps no registrations, so add only records the socket, with bytesWaiting false. The
// watch takes effect at the next wait.
void Poller::add(Socket socket, uint64_t id, uint32_t events) { state_->watched.push_back({socket, id, events}); }

void Poller::modify(Socket socket, uint64_t id, uint32_t events) {
    const auto found = state_->find(socket);
    // An unknown socket is added instead. A known one is replaced whole, which clears bytesWaiting
    // so reading is polled again.
    if (found == state_->watched.end()) return add(socket, id, events);
    *found = State::Watched{socket, id, events};
}

void Poller::remove(Socket socket) {
    const auto found = state_->find(socket);
    if (found != state_->watched.end()) state_->watched.erase(found);
}

std::vector<Ready> Poller::wait(int timeoutMs) {
    std::vector<WSAPOLLFD> polled;
    polled.reserve(state_->watched.size() + 1);
    polled.push_back({state_->wake, POLLRDNORM, 0});
    for (const State::Watched& w : state_->watched) {
        SHORT events = 0;
        // A socket wanted for reading or a peer close is polled for readable data, unless
        // bytesWaiting is set. Those bytes stay unread, and polling for them would report the
        // socket ready on every wait.
        if ((w.events & (kReadable | kPeerClosed)) != 0 && !w.bytesWaiting) events |= POLLRDNORM;
        if ((w.events & kWritable) != 0) events |= POLLWRNORM;
        polled.push_back({handleOf(w.socket), events, 0});
    }
    const int count = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), timeoutMs);
    std::vector<Ready> ready;
    if (count <= 0) return ready;
    // Every pending datagram is read, so one wait clears all earlier wakes. recv fails with
    // would-block once none is left.
    if (polled[0].revents != 0) {
        char drain[64];
        while (recv(state_->wake, drain, sizeof drain, 0) > 0) {
        }
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
        const SHORT revents = polled[i].revents;
        if (revents == 0) continue;
        // Slot i belongs to watched[i - 1]; the vector does not change between building the array
        // and this loop.
        State::Watched& w = state_->watched[i - 1];
        uint32_t events = 0;
        if ((revents & (POLLERR | POLLNVAL)) != 0) events |= kBroken;
        if ((revents & POLLHUP) != 0) events |= kBroken | kPeerClosed;
        if ((revents & POLLWRNORM) != 0) events |= kWritable;
        if ((revents & POLLRDNORM) != 0) {
            if ((w.events & kReadable) != 0) {
                events |= kReadable;
            } else {
                // For a socket watched only for kPeerClosed, readable data means either an orderly
                // close or bytes sent ahead. A one-byte peek tells them apart without consuming
                // anything: 0 is a close, while 1 marks a request that is left for later reading.
                char byte = 0;
                const int peeked = recv(handleOf(w.socket), &byte, 1, MSG_PEEK);
                if (peeked == 0 || (peeked == SOCKET_ERROR && !wouldBlock(WSAGetLastError())))
                    events |= kPeerClosed;
                else if (peeked > 0)
                    w.bytesWaiting = true;
            }
        }
        // Only the flags the caller asked for pass, plus kBroken. For example, a socket watched
        // only for kWritable that sees POLLHUP reports kBroken but not kPeerClosed.
        events &= w.events | kBroken;
        if (events != 0) ready.push_back({w.id, events});
    }
    return ready;
}

void Poller::wake() {
    // Each wake sends one byte to the socket itself, making slot 0 readable for the running or the
    // next WSAPoll.
    const std::lock_guard lock(state_->wakeMutex);
    const char byte = 1;
    send(state_->wake, &byte, 1, 0);
}

}  // namespace fcc::agent::net
