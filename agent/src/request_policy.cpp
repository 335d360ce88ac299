/*
 * Normalises origins for --allow-origin and checks the Host and Origin headers. normaliseOrigin
 * brings an origin to the form browsers send, so originAllowed can compare strings exactly.
 * RequestPolicy builds its lists once from the listen address and the allowed origins; each check
 * is then a plain lookup.
 */
#include "request_policy.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace fcc::agent {
namespace {

// Lowers byte by byte; each byte goes to tolower as unsigned char.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string normaliseOrigin(std::string_view text) {
    const std::string quoted = std::string("'").append(text).append("'");
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        throw OriginError(quoted + " is not an origin (give scheme://host[:port], e.g. https://counter.example)");
    const std::string scheme = lower(text.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") throw OriginError(quoted + ": only http and https origins can be allowed");
    std::string_view rest = text.substr(schemeEnd + 3);
    if (rest.empty()) throw OriginError(quoted + " names no host");
    // Any of these characters means a path, query, fragment, user info, space, wildcard or
    // backslash.
    if (rest.find_first_of("/?#@ *\\") != std::string_view::npos)
        throw OriginError(quoted + ": an origin is scheme://host[:port] alone, without path, user or wildcard");
    std::string_view host = rest;
    std::optional<unsigned> port;
    const std::size_t colon = rest.rfind(':');
    const bool bracketed = rest.front() == '[';
    // A colon counts as a port separator for a bracketed host only after ']': "[::1]" has no port,
    // "[::1]:8080" has one.
    if (colon != std::string_view::npos && (!bracketed || colon > rest.find(']'))) {
        host = rest.substr(0, colon);
        const std::string_view portText = rest.substr(colon + 1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        // An empty port ("host:"), port 0 and anything above 65535 are refused.
        if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535)
            throw OriginError(quoted + ": bad port");
        port = value;
    }
    if (host.empty()) throw OriginError(quoted + " names no host");
    if (bracketed && host.back() != ']') throw OriginError(quoted + ": bad IPv6 host");
    std::string origin = scheme + "://" + lower(host);
    const unsigned defaultPort = scheme == "http" ? 80 : 443;
    if (port && *port != defaultPort) origin.append(":").append(std::to_string(*port));
    return origin;
}

RequestPolicy::RequestPolicy(const ListenAddress& address, std::vector<std::string> allowedOrigins)
    : origins_(std::move(allowedOrigins)) {
    const std::string port = std::to_string(address.port);
    std::vector<std::string> names{"localhost"};
    if (address.ipv6) {
        names.push_back("[::1]");
    } else {
        names.push_back(address.host);
    }
    for (const std::string& name : names) {
        hosts_.push_back(name + ":" + port);
        origins_.push_back("http://" + name + ":" + port);
    }
}

bool RequestPolicy::hostAllowed(std::optional<std::string_view> host) const {
    if (!host) return false;
    // The whole value is compared, port included, so a Host without the port never matches.
    const std::string value = lower(*host);
    return std::find(hosts_.begin(), hosts_.end(), value) != hosts_.end();
}

bool RequestPolicy::originAllowed(std::string_view origin) const {
    // The header is compared as sent, case and all, against the normalised list.
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

}  // namespace fcc::agent
