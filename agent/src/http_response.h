// Answers as bytes on the wire.
#pragma once

#include <string>

#include "http_types.h"

namespace fcc::agent {

// The reason phrase of a status the agent sends.
const char* reasonPhrase(int status);

// Status line, Content-Type, Content-Length, Connection and the answer's
// own headers, then the body (left out for a HEAD request; Content-Length
// still gives the body GET would receive).
std::string serialiseResponse(const HttpResponse& response, bool withBody, bool keepAlive);

// "HTTP/1.1 100 Continue", for a client that waits for it before its body.
inline constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace fcc::agent
