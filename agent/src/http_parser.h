// The request head as the agent accepts it: HTTP/1.1 (or 1.0) in its
// strict form. Anything else is refused with a status and a reason, or, for
// bytes that cannot begin a request at all, by closing the connection.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http_types.h"

namespace fcc::agent {

inline constexpr std::size_t kMaxHeadBytes = 16u << 10;        // request line and headers
inline constexpr std::size_t kMaxRequestLineBytes = 8u << 10;  // method, target, version
inline constexpr std::size_t kMaxHeaderCount = 64;
inline constexpr std::size_t kMaxMethodLength = 16;
inline constexpr std::size_t kEchoedPathLength = 120;  // of a path quoted in an answer

// A refusal of the head: answered with status and the reason, then closed.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

enum class HeadState {
    Incomplete,  // wait for more bytes
    Complete,    // the head ends at HeadScan::length
    NotHttp,     // no request can begin with these bytes: close at once
};

struct HeadScan {
    HeadState state = HeadState::Incomplete;
    std::size_t skipped = 0;  // empty lines before the request line
    std::size_t length = 0;   // of the head from skipped on, with its closing empty line
};

// Looks at the bytes received so far for a head. Throws HttpError as soon
// as they cannot become an acceptable head (too long, a control character,
// a line end without CR), without waiting for the rest.
HeadScan scanHead(std::string_view bytes);

struct ParsedHead {
    HttpRequest request;          // method, path (decoded, without the query), headers
    std::size_t contentLength = 0;
    bool keepAlive = true;        // HTTP/1.1 without "Connection: close"
    bool expectContinue = false;  // "Expect: 100-continue"
};

// Parses a complete head (as HeadScan found it, empty lines skipped).
// Throws HttpError: 400 for a malformed request line, header, target,
// percent-encoding, encoded NUL, or a malformed or repeated Content-Length,
// Host, Origin, Content-Type or Transfer-Encoding; 414, 431, 417, 505.
ParsedHead parseHead(std::string_view head);

// A path as answers may quote it: at most kEchoedPathLength characters.
std::string echoedPath(std::string_view path);

}  // namespace fcc::agent
