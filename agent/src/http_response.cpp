/*
 * Maps status codes to reason phrases and turns an HttpResponse into the bytes of an HTTP/1.1
 * answer. serialiseResponse writes the status line, then the framing headers it derives itself,
 * then the response's own headers, and appends the body only when asked.
 */
#include "http_response.h"

namespace fcc::agent {

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 417: return "Expectation Failed";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        // Any status not listed here still gets a status line, with "Unknown" as its phrase.
        default: return "Unknown";
    }
}

std::string serialiseResponse(const HttpResponse& response, bool withBody, bool keepAlive) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
    // A 204 gets neither Content-Length nor a body. Every other status states the body's size even
    // when withBody is false: a HEAD answer for a 12-byte body still says "Content-Length: 12".
    if (response.status != 204) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (withBody && response.status != 204) out += response.body;
    return out;
}

}  // namespace fcc::agent
