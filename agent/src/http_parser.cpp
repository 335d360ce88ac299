/*
 * Parses HTTP/1.x request heads in two stages. scanHead looks at the bytes received so far and
 * says whether a complete head is there, dropping early anything that cannot be HTTP. parseHead
 * then splits a complete head into the request line and header lines, checks them, and pulls out
 * the decoded path, Content-Length, keep-alive and Expect. Malformed input throws HttpError
 * carrying the status to answer. echoedPath shortens client text before it is quoted back.
 */
#include "http_parser.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fcc::agent {
namespace {

// RFC 9110 token characters.
bool isTokenChar(unsigned char c) {
    // Letters and digits, or one of the specials; no byte of 0x80 or above is matched as a
    // special.
    if (std::isalnum(c)) return true;
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return c < 0x80 && kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each %XX becomes one byte, so "%41" gives 'A' and "%2F" gives a '/' that then compares like any
// other. A '%' without two hex digits after it, as in a trailing "%4", gives 400.
std::string decodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        const int high = i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
        const int low = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
        if (high < 0 || low < 0) throw HttpError(400, "malformed percent-encoding in the path");
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        // A decoded NUL or control byte is refused, so no decoded path ever holds one.
        if (byte == 0) throw HttpError(400, "the path holds an encoded NUL");
        if (byte < 0x20 || byte == 0x7f) throw HttpError(400, "the path holds an encoded control character");
        out += static_cast<char>(byte);
        i += 2;
    }
    return out;
}

// Host: reg-name, IPv4 or [IPv6], optional port; nothing else.
bool wellFormedHost(std::string_view host) {
    if (host.empty()) return false;
    // Only the character set is checked, not the structure, so a value such as "::" passes.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
    });
}

// Origin: "null" or scheme://host[:port], nothing more.
bool wellFormedOrigin(std::string_view origin) {
    if (origin == "null") return true;
    const std::size_t schemeEnd = origin.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
    const std::string_view scheme = origin.substr(0, schemeEnd);
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return false;
    // Everything after "://" must be host characters, so a trailing "/" or a path makes the origin
    // malformed.
    return wellFormedHost(origin.substr(schemeEnd + 3));
}

// Headers that may appear only once; a second copy is refused rather than one of the two being
// picked.
constexpr std::array<std::string_view, 6> kSingleHeaders = {"host", "origin", "content-length", "content-type",
                                                            "transfer-encoding", "expect"};

}  // namespace

// Returns scan with its defaults, not Complete, when more bytes are needed. skipped counts the
// blank-line bytes in front of the head.
HeadScan scanHead(std::string_view bytes) {
    HeadScan scan;
    std::size_t at = 0;
    // Empty lines before a request are allowed (and skipped), a few of them.
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) {
        // A bare LF, or blank lines running past 64 bytes, is not HTTP.
        if (bytes[at] == '\n' || at > 64) return {HeadState::NotHttp, 0, 0};
        // A CR as the last byte received may still get its LF, so more bytes are awaited.
        if (at + 1 == bytes.size()) return scan;
        if (bytes[at + 1] != '\n') return {HeadState::NotHttp, 0, 0};
        at += 2;
    }
    scan.skipped = at;
    const std::string_view head = bytes.substr(at);

    // The method: a token, then a space. Anything else is no request.
    std::size_t method = 0;
    // The method is token characters, at most kMaxMethodLength of them, ended by a space.
    while (method < head.size() && head[method] != ' ') {
        if (!isTokenChar(static_cast<unsigned char>(head[method])) || method >= kMaxMethodLength)
            return {HeadState::NotHttp, 0, 0};
        ++method;
    }
    if (method == head.size()) return scan;
    if (method == 0) return {HeadState::NotHttp, 0, 0};

    std::size_t lineStart = 0;
    // One pass over everything received so far: every LF must follow a CR, a CR must be followed
    // by LF, and no control character except tab may appear.
    for (std::size_t i = 0; i < head.size(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == '\n') {
            if (i == 0 || head[i - 1] != '\r') throw HttpError(400, "a line of the request head does not end with CRLF");
            // The line held only "\r\n", so the head ends here.
            if (i == lineStart + 1) {  // the empty line: the head is complete
                scan.state = HeadState::Complete;
                scan.length = i + 1;
                return scan;
            }
            lineStart = i + 1;
            continue;
        }
        if (c == '\r') {
            // A CR as the last byte passes, since its LF may yet arrive.
            if (i + 1 < head.size() && head[i + 1] != '\n') throw HttpError(400, "a CR in the request head that ends no line");
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7f) throw HttpError(400, "a control character in the request head");
    }
    // Reached only while the head is incomplete, so an over-long request line or head is refused
    // before its end arrives: for example, kMaxHeadBytes + 1 bytes without an empty line gives
    // 431.
    const std::size_t lineEnd = head.find("\r\n");
    if ((lineEnd == std::string_view::npos ? head.size() : lineEnd) > kMaxRequestLineBytes)
        throw HttpError(414, "the request line is over " + std::to_string(kMaxRequestLineBytes) + " bytes");
    if (head.size() > kMaxHeadBytes) throw HttpError(431, "the request head is over " + std::to_string(kMaxHeadBytes) + " bytes");
    return scan;
}

ParsedHead parseHead(std::string_view head) {
    ParsedHead parsed;
    // parseHead repeats these checks, so it does not depend on scanHead having run.
    if (head.size() > kMaxHeadBytes) throw HttpError(431, "the request head is over " + std::to_string(kMaxHeadBytes) + " bytes");
    std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) throw HttpError(400, "the request head is incomplete");
    const std::string_view line = head.substr(0, lineEnd);
    if (line.size() > kMaxRequestLineBytes)
        throw HttpError(414, "the request line is over " + std::to_string(kMaxRequestLineBytes) + " bytes");

    const std::size_t firstSpace = line.find(' ');
    // The request line needs exactly two spaces; a third one is refused.
    const std::size_t secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != std::string_view::npos)
        throw HttpError(400, "malformed request line (METHOD /path HTTP/1.1)");
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const std::string_view version = line.substr(secondSpace + 1);
    if (!isToken(method)) throw HttpError(400, "malformed request method");

    // The form is checked before support: "HTTP/2.0" is well formed and gets 505, while
    // "HTTP/1.10" gets 400.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
        version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        throw HttpError(400, "malformed HTTP version");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") throw HttpError(505, "only HTTP/1.1 and HTTP/1.0 are served");
    // HTTP/1.0 closes after the answer; a Connection header below can turn HTTP/1.1 to close as
    // well.
    parsed.keepAlive = version == "HTTP/1.1";

    // Only paths are accepted: an absolute URL or "*" gives 400.
    if (target.empty() || target.front() != '/') throw HttpError(400, "the request target must be a path beginning with /");
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#') throw HttpError(400, "the request target holds a character that must be percent-encoded");
    }
    parsed.request.method = std::string(method);
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path as '?'.
    parsed.request.path = decodePath(target.substr(0, target.find('?')));

    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        lineEnd = head.find("\r\n", pos);
        if (lineEnd == std::string_view::npos) throw HttpError(400, "the request head is incomplete");
        if (lineEnd == pos) break;  // the empty line
        const std::string_view field = head.substr(pos, lineEnd - pos);
        pos = lineEnd + 2;
        // Obsolete line folding is refused, not joined to the line above.
        if (field.front() == ' ' || field.front() == '\t') throw HttpError(400, "folded header lines are not accepted");
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || !isToken(field.substr(0, colon)))
            throw HttpError(400, "malformed header line");
        if (parsed.request.headers.size() >= kMaxHeaderCount)
            throw HttpError(431, "more than " + std::to_string(kMaxHeaderCount) + " header lines");
        // Names are lowercased, which is why every lookup in these files uses lowercase names.
        std::string name = lower(field.substr(0, colon));
        const std::string_view value = trim(field.substr(colon + 1));
        // Only the single headers are checked for repeats; others, such as Accept, may repeat.
        if (std::find(kSingleHeaders.begin(), kSingleHeaders.end(), name) != kSingleHeaders.end() && parsed.request.header(name))
            throw HttpError(400, "the " + name + " header is given more than once");
        parsed.request.headers.emplace_back(std::move(name), std::string(value));
    }

    const HttpRequest& request = parsed.request;
    if (const auto length = request.header("content-length")) {
        // Digits only, at most 15 of them, so stoull can neither see a sign nor overflow 64 bits.
        if (length->empty() || length->size() > 15 ||
            !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw HttpError(400, "malformed Content-Length (a decimal number of bytes)");
        parsed.contentLength = std::stoull(std::string(*length));
    }
    if (const auto host = request.header("host"); host && !wellFormedHost(*host)) throw HttpError(400, "malformed Host header");
    if (const auto origin = request.header("origin"); origin && !wellFormedOrigin(*origin))
        throw HttpError(400, "malformed Origin header");
    if (const auto connection = request.header("connection")) {
        const std::string value = lower(*connection);
        // A substring test: any value containing "close" turns keep-alive off.
        if (value.find("close") != std::string::npos) parsed.keepAlive = false;
    }
    if (const auto expect = request.header("expect")) {
        if (lower(*expect) != "100-continue") throw HttpError(417, "only 'Expect: 100-continue' is understood");
        // An Expect header on HTTP/1.0 passes the check but does not set expectContinue.
        parsed.expectContinue = version == "HTTP/1.1";
    }
    return parsed;
}

// Short text is returned whole; longer text is cut at kEchoedPathLength bytes and "..." is
// appended.
std::string echoedPath(std::string_view path) {
    if (path.size() <= kEchoedPathLength) return std::string(path);
    return std::string(path.substr(0, kEchoedPathLength)) + "...";
}

}  // namespace fcc::agent
