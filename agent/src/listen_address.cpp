/*
 * Turns the --listen text into a ListenAddress, and turns one back into a URL authority.
 * parseListenAddress splits the text at the last colon and reads the port. It treats a bracketed
 * host as IPv6 and any other host as IPv4, using the net helpers. Any address off the loopback
 * interface is refused with a ListenAddressError that quotes the input.
 */
#include "listen_address.h"

#include <algorithm>
#include <charconv>

#include "socket.h"

namespace fcc::agent {

ListenAddress parseListenAddress(std::string_view text) {
    const std::string quoted = std::string("'").append(text).append("'");
    // The last colon, so "[::1]:8731" splits after the bracket; "[::1]" with no port splits inside
    // it and fails on the port text "1]".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == text.size())
        throw ListenAddressError(quoted + " is not ADDRESS:PORT");
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    // The whole port text must be digits: "87a", "+80" and "" are refused, out-of-range values
    // too; 0 passes.
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port > 65535)
        throw ListenAddressError(quoted + ": the port must be a number from 0 to 65535");

    ListenAddress address;
    address.port = static_cast<uint16_t>(port);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        const std::string name(host);
        const auto v6 = net::numericIpv6(name);
        if (!v6) throw ListenAddressError(quoted + ": '" + name + "' is not an IPv6 address");
        // ::1: fifteen zero bytes, then 1.
        if (!std::all_of(v6->begin(), v6->end() - 1, [](uint8_t b) { return b == 0; }) || v6->back() != 1)
            throw ListenAddressError(quoted + ": the agent listens only on the loopback interface (::1)");
        // Any spelling of ::1 that was accepted, such as "0:0:0:0:0:0:0:1", is stored as "::1".
        address.host = "::1";
        address.ipv6 = true;
        return address;
    }
    // localhost maps to IPv4 only; IPv6 loopback must be written "[::1]".
    if (host == "localhost") host = "127.0.0.1";
    const std::string name(host);
    const auto v4 = net::numericIpv4(name);
    if (!v4)
        throw ListenAddressError(quoted + ": '" + name +
                                 "' is not a numeric address (give 127.0.0.1, [::1] or localhost)");
    if ((*v4)[0] != 127)
        throw ListenAddressError(quoted + ": the agent listens only on the loopback interface (127.0.0.0/8 or ::1)");
    address.host = name;
    return address;
}

std::string authority(const ListenAddress& address) {
    const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(address.port);
}

}  // namespace fcc::agent
