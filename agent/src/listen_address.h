// Where the agent listens: a loopback address and a port, nothing else.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fcc::agent {

inline constexpr uint16_t kDefaultPort = 8731;

struct ListenAddress {
    std::string host;  // numeric: "127.0.0.1" (any 127.x.y.z) or "::1"
    uint16_t port = kDefaultPort;  // 0 = any free port (tests)
    bool ipv6 = false;
};

class ListenAddressError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "127.0.0.1:8731", "[::1]:8731", "localhost:8731" (= 127.0.0.1). Anything
// that is not a loopback address is refused with the reason.
ListenAddress parseListenAddress(std::string_view text);

// The address as a URL authority: "127.0.0.1:8731", "[::1]:8731".
std::string authority(const ListenAddress& address);

}  // namespace fcc::agent
