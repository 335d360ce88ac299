// Who may talk to the agent. Any web site the operator visits can send
// requests to the loopback interface, so a request is served only when its
// Host header names this agent (against DNS rebinding) and, when it carries
// an Origin, that origin is the agent's own page or one the operator allowed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "listen_address.h"

namespace fcc::agent {

class OriginError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An allowed origin as given on the command line: "http://host[:port]" or
// "https://host[:port]", no path; returned in the form browsers send
// (lower-case scheme and host, default port left out).
std::string normaliseOrigin(std::string_view text);

class RequestPolicy {
public:
    RequestPolicy(const ListenAddress& address, std::vector<std::string> allowedOrigins);

    // The Host header names the loopback address or localhost with the
    // agent's port.
    bool hostAllowed(std::optional<std::string_view> host) const;

    // An origin (the exact Origin header) the agent serves: its own page's
    // or an allowed one.
    bool originAllowed(std::string_view origin) const;

private:
    std::vector<std::string> hosts_;    // accepted Host values, lower case
    std::vector<std::string> origins_;  // own and allowed origins
};

}  // namespace fcc::agent
