// The agent's rules on their own: listening addresses, origins and hosts,
// multipart bodies, the scan store, base64 and the stored PNG of its own.
#include <gtest/gtest.h>

#include <optional>

#include "body_budget.h"
#include "connection.h"
#include "http_parser.h"
#include "imaging/decoders.h"
#include "listen_address.h"
#include "multipart.h"
#include "png_data_url.h"
#include "request_policy.h"
#include "scan_store.h"
#include "stored_png.h"

using namespace fcc::agent;

namespace {

TEST(ListenAddress, AcceptsLoopbackOnly) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        uint16_t port;
        bool ipv6;
    };
    // The refused cases carry a port of 0 and ipv6 false only to fill the struct; the loop never
    // reads those fields for them.
    const Case cases[] = {
        {"127.0.0.1:8731", "127.0.0.1", 8731, false},
        {"localhost:80", "127.0.0.1", 80, false},
        {"127.3.4.5:0", "127.3.4.5", 0, false},
        {"[::1]:8731", "::1", 8731, true},
        {"[0:0:0:0:0:0:0:1]:1", "::1", 1, true},
        {"0.0.0.0:8731", nullptr, 0, false},
        {"10.0.0.1:8731", nullptr, 0, false},
        {"128.0.0.1:8731", nullptr, 0, false},
        {"[::]:8731", nullptr, 0, false},
        {"[::ffff:127.0.0.1]:8731", nullptr, 0, false},
        {"example.com:8731", nullptr, 0, false},
        {"127.0.0.1", nullptr, 0, false},
        {"127.0.0.1:", nullptr, 0, false},
        {"127.0.0.1:65536", nullptr, 0, false},
        {"127.0.0.1:-1", nullptr, 0, false},
        {"::1:8731", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        // All cases run inside one test, so the trace names the case text a failing expectation
        // belongs to.
        SCOPED_TRACE(c.text);
        if (c.host == nullptr) {
            EXPECT_THROW(parseListenAddress(c.text), ListenAddressError);
            continue;
        }
        const ListenAddress address = parseListenAddress(c.text);
        // The spelled-out "[0:0:0:0:0:0:0:1]" must come back as "::1", so the host is checked in
        // its canonical text form and not as it was written.
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.ipv6, c.ipv6);
    }
}

// Scheme and host are lowercased, and the default port is dropped (443 for https, 80 for http),
// while other ports are kept. An origin that is "null" or "*", has a non-http scheme, no host, a
// path, user info, a wildcard, or a port that is 0 or not numeric throws OriginError.
TEST(Origins, AreNormalisedAsBrowsersSendThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://counter.example", "https://counter.example"},
        {"HTTPS://Counter.Example:443", "https://counter.example"},
        {"http://counter.example:80", "http://counter.example"},
        {"http://10.1.2.3:8080", "http://10.1.2.3:8080"},
        {"http://[::1]:3000", "http://[::1]:3000"},
        {"*", nullptr},
        {"null", nullptr},
        {"ftp://counter.example", nullptr},
        {"https://", nullptr},
        {"https://counter.example/", nullptr},
        {"https://user@counter.example", nullptr},
        {"https://*.example", nullptr},
        {"https://counter.example:0", nullptr},
        {"https://counter.example:x", nullptr},
    };
    for (const auto& [text, normalised] : cases) {
        SCOPED_TRACE(text);
        // A null expected value means the text must throw instead of being normalised.
        if (normalised == nullptr) EXPECT_THROW(normaliseOrigin(text), OriginError);
        else EXPECT_EQ(normaliseOrigin(text), normalised);
    }
}

TEST(RequestPolicy, ServesOnlyItsOwnHostAndTheAllowedOrigins) {
    const RequestPolicy v4(parseListenAddress("127.0.0.1:8731"), {"https://counter.example"});
    // The header is held as an optional so that a request with no Host header is tested apart from
    // one with an empty Host header.
    const std::pair<std::optional<std::string_view>, bool> hosts[] = {
        {"127.0.0.1:8731", true}, {"localhost:8731", true}, {"LOCALHOST:8731", true},
        {"127.0.0.1", false},     {"127.0.0.1:8732", false}, {"attacker.example:8731", false},
        {"localhost.attacker.example:8731", false}, {"[::1]:8731", false}, {"", false}, {std::nullopt, false},
    };
    for (const auto& [host, allowed] : hosts) EXPECT_EQ(v4.hostAllowed(host), allowed) << host.value_or("(none)");

    const std::pair<const char*, bool> origins[] = {
        {"http://127.0.0.1:8731", true}, {"http://localhost:8731", true}, {"https://counter.example", true},
        {"https://counter.example:8443", false}, {"http://counter.example", false}, {"https://evil.example", false},
        {"null", false}, {"http://127.0.0.1:8732", false},
    };
    for (const auto& [origin, allowed] : origins) EXPECT_EQ(v4.originAllowed(origin), allowed) << origin;

    const RequestPolicy v6(parseListenAddress("[::1]:9000"), {});
    EXPECT_TRUE(v6.hostAllowed("[::1]:9000"));
    EXPECT_TRUE(v6.originAllowed("http://[::1]:9000"));
    EXPECT_FALSE(v6.hostAllowed("127.0.0.1:9000"));
}

TEST(Multipart, ReadsTheFieldsOfAForm) {
    using namespace std::string_literals;
    // The boundary parameter is found even when the media type differs in case and other
    // parameters come first. A quoted value may hold a semicolon and a space.
    EXPECT_EQ(formBoundary("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ(formBoundary("Multipart/Form-Data; charset=utf-8; boundary=\"a;b c\""), "a;b c");
    // The preamble before the first delimiter and the epilogue after the closing one are ignored.
    // The filename contains backslash-escaped quotes. The second part uses a lowercase header name
    // and an unquoted field name.
    const std::string body =
        "preamble\r\n--xyz\r\nContent-Disposition: form-data; name=\"card\"; filename=\"a \\\"b\\\".bmp\"\r\n"
        "Content-Type: image/bmp\r\n\r\nBM\r\n\0\r\n--xy\r\n--xyz\r\ncontent-disposition: form-data; name=layout\r\n\r\n3"
        "\r\n--xyz--\r\nepilogue"s;
    const std::vector<FormPart> parts = parseForm(body, "xyz");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "card");
    EXPECT_EQ(parts[0].fileName, "a \"b\".bmp");
    // The length is given because the data holds a NUL. The data also ends in "--xy", a prefix of
    // the boundary, which must stay data: only a full CR LF "--xyz" line ends a part.
    EXPECT_EQ(parts[0].data, std::string_view("BM\r\n\0\r\n--xy", 11));
    EXPECT_EQ(parts[1].name, "layout");
    // A part with no filename parameter has no file name at all (nullopt), which tells a plain
    // field apart from a file with an empty name.
    EXPECT_EQ(parts[1].fileName, std::nullopt);
    EXPECT_EQ(parts[1].data, "3");
}

// A content type is refused when it is not form-data, has no boundary parameter, or has an empty
// boundary.
TEST(Multipart, RefusesWhatIsNotAForm) {
    for (const char* type : {"application/json", "multipart/form-data", "multipart/form-data; boundary=",
                             "multipart/mixed; boundary=a"})
        EXPECT_THROW(formBoundary(type), MultipartError) << type;
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    // Every body here must throw. The body is refused when it is truncated or malformed, when it
    // has no part, when a part has no name or disposition, or when it gives the same field name
    // twice.
    const std::pair<const char*, std::string> bodies[] = {
        {"empty", ""},
        {"no boundary at all", "hello"},
        {"no part", "--b--\r\n"},
        {"no closing boundary", part},
        {"cut inside a part", part.substr(0, 30)},
        {"junk after a boundary", "--bX\r\n" + part.substr(5) + "--b--"},
        {"headers not closed", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n--b--"},
        {"no name", "--b\r\nContent-Disposition: form-data\r\n\r\n1\r\n--b--"},
        {"no disposition", "--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--"},
        {"not form-data", "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--b--"},
        {"header line without colon", "--b\r\nContent-Disposition form-data\r\n\r\n1\r\n--b--"},
        {"unterminated quote", "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--b--"},
        {"field twice", part + part + "--b--"},
    };
    for (const auto& [what, body] : bodies) EXPECT_THROW(parseForm(body, "b"), MultipartError) << what;

    // This builds kMaxFormParts plus one parts, each with a distinct name, so only the part count
    // can make the parse fail.
    std::string many;
    for (std::size_t i = 0; i <= kMaxFormParts; ++i)
        many += "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n1\r\n";
    EXPECT_THROW(parseForm(many + "--b--", "b"), MultipartError);
}

// The test implies a store of two scans that each live five minutes. The current time is passed to
// every call, so a fixed time point keeps the test independent of the real clock.
TEST(ScanStore, KeepsTheLastScansForAWhile) {
    using namespace std::chrono_literals;
    ScanStore store(2, 5min);
    const auto start = ScanStore::Clock::time_point{} + 1h;
    const std::string first = store.add({1}, start);
    const std::string second = store.add({2}, start + 1min);
    EXPECT_NE(first, second);
    // Identifiers are 32 characters long, and two adds give different identifiers.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(store.find(first, start + 2min), std::vector<uint8_t>{1});
    // The lifetime ends exactly at add time plus 5 min: the first scan, added at start, is gone at
    // start+5min. The second, added one minute later, is still found at that time.
    EXPECT_EQ(store.find(first, start + 5min), std::nullopt);  // expired
    EXPECT_EQ(store.find(second, start + 5min), std::vector<uint8_t>{2});
    // The third and fourth scans are added at the same instant. After that only they remain, so
    // the second scan has given up its place.
    const std::string third = store.add({3}, start + 5min);
    const std::string fourth = store.add({4}, start + 5min);  // the store is full: the oldest goes
    EXPECT_EQ(store.find(second, start + 5min), std::nullopt);
    EXPECT_EQ(store.find(third, start + 5min), std::vector<uint8_t>{3});
    EXPECT_EQ(store.find(fourth, start + 5min), std::vector<uint8_t>{4});
    // An empty identifier finds nothing.
    EXPECT_EQ(store.find("", start + 5min), std::nullopt);
}

// These are the RFC 4648 test vectors with '=' padding. The bytes ff fe fd check the standard
// alphabet, which gives "//79" with '/' where the URL-safe alphabet would use '_'.
TEST(Base64, EncodesAsRfc4648) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(base64({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), encoded) << text;
}

// The builds without image codecs write the previews themselves: libpng
// (which checks every chunk's CRC and zlib's Adler-32) reads back each
// pixel, also of rasters that take several stored blocks.
TEST(StoredPng, IsReadBackPixelForPixel) {
    // A 1 x 1 image is the smallest raster. Each of the other three holds more than the 65,535
    // bytes one stored deflate block can carry; for example, 16000 x 5 is 80,000 pixel bytes
    // before the per-row filter bytes.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{260, 294}, std::pair{16000, 5}, std::pair{4, 16000}}) {
        fcc::imageio::GreyImage image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
        // Adding i / 251 shifts the pattern every 251 pixels, so it does not repeat every 256
        // bytes. A misplaced row or byte offset therefore shows up as a mismatch.
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
        const std::vector<uint8_t> png = writeStoredPng(image);
        const auto decoded = fcc::imageio::detail::decodePng(png, "stored.png");
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
        EXPECT_EQ(decoded.channels, 1);
        EXPECT_TRUE(decoded.pixels == image.pixels) << width << " x " << height;
    }
    // Three pixels for a 2 x 2 image do not match width times height, so the writer throws
    // std::invalid_argument.
    EXPECT_THROW(writeStoredPng(fcc::imageio::GreyImage{2, 2, std::vector<uint8_t>(3)}), std::invalid_argument);
}

// scanHead looks at the bytes received so far. It reports Incomplete until the blank line arrives,
// and the reported length covers only the head, not any body bytes after it. Leading CR LF lines
// are skipped and counted in skipped. A lone "\r" waits for more bytes. A bare "\n", "\r\r", TLS
// handshake bytes, a leading space, an overlong method or a non-token character are NotHttp.
TEST(HttpHead, IsFoundInTheBytesReceivedSoFar) {
    struct Case {
        std::string bytes;
        HeadState state;
        std::size_t skipped;
        std::size_t length;
    };
    const std::string head = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    const Case cases[] = {
        {"", HeadState::Incomplete, 0, 0},
        {"GE", HeadState::Incomplete, 0, 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n", HeadState::Incomplete, 0, 0},
        {head, HeadState::Complete, 0, head.size()},
        {head + "{\"body\"", HeadState::Complete, 0, head.size()},
        {"\r\n" + head, HeadState::Complete, 2, head.size()},
        {"\r", HeadState::Incomplete, 0, 0},
        {std::string("\x00\x01\x02garbage", 10), HeadState::NotHttp, 0, 0},
        {"\x16\x03\x01", HeadState::NotHttp, 0, 0},
        {" GET / HTTP/1.1", HeadState::NotHttp, 0, 0},
        {"\n", HeadState::NotHttp, 0, 0},
        {"\r\r", HeadState::NotHttp, 0, 0},
        {"VERYLONGMETHODNAME / HTTP/1.1", HeadState::NotHttp, 0, 0},
        {"G{T / HTTP/1.1", HeadState::NotHttp, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const HeadScan scan = scanHead(c.bytes);
        EXPECT_EQ(scan.state, c.state);
        EXPECT_EQ(scan.skipped, c.skipped);
        EXPECT_EQ(scan.length, c.length);
    }
    // Refused as soon as the bytes cannot become an acceptable head.
    const std::pair<std::string, int> refused[] = {
        {"GET / HTTP/1.1\nHost", 400},
        {"GET / HTTP/1.1\r\nX: a\x01", 400},
        {"GET / HTTP/1.1\r\nX: a\rb", 400},
        {"GET /" + std::string(kMaxRequestLineBytes, 'a'), 414},
        {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), 431},
    };
    // Each of these throws before the head is complete. A bare LF line end, a control character or
    // a lone CR in a header gives 400. A request line of kMaxRequestLineBytes gives 414, and a
    // head of kMaxHeadBytes gives 431.
    for (const auto& [bytes, status] : refused) {
        SCOPED_TRACE(bytes.substr(0, 40));
        // The test uses try and catch instead of EXPECT_THROW so that it can also check the HTTP
        // status carried by the error.
        try {
            scanHead(bytes);
            ADD_FAILURE() << "not refused";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.status(), status) << e.what();
        }
    }
}

// The path is percent-decoded and the query is cut off unread, even though it holds the invalid
// escape %zz. Headers are looked up by lowercase name. Values are trimmed of spaces and tabs, and
// an empty value is kept as "". Expect: 100-continue is matched without regard to case.
TEST(HttpHead, IsParsedStrictly) {
    const ParsedHead parsed = parseHead(
        "POST /v1/sc%61n?x=%zz HTTP/1.1\r\nHost: 127.0.0.1:8731\r\nContent-Length: 12\r\nX-Empty:\r\n"
        "Content-Type:  application/json \t\r\nExpect: 100-Continue\r\n\r\n");
    EXPECT_EQ(parsed.request.method, "POST");
    EXPECT_EQ(parsed.request.path, "/v1/scan");  // decoded, without the query
    EXPECT_EQ(parsed.contentLength, 12u);
    EXPECT_TRUE(parsed.keepAlive);
    EXPECT_TRUE(parsed.expectContinue);
    EXPECT_EQ(parsed.request.header("content-type"), "application/json");
    EXPECT_EQ(parsed.request.header("x-empty"), "");
    // Keep-alive is the default for HTTP/1.1. It is off for HTTP/1.0 and when Connection: close is
    // sent in any case.
    EXPECT_FALSE(parseHead("GET / HTTP/1.0\r\n\r\n").keepAlive);
    EXPECT_FALSE(parseHead("GET / HTTP/1.1\r\nConnection: Close\r\n\r\n").keepAlive);

    // Content-Length must be plain decimal digits that fit the type. A repeated Content-Length,
    // Host, Origin or Transfer-Encoding header is refused, whatever its case. So are bad or
    // encoded NUL and LF escapes, raw non-ASCII bytes, fragments, the asterisk form, extra spaces,
    // folded lines and malformed header names. Versions other than 1.0 and 1.1 give 505, and any
    // expectation other than 100-continue gives 417.
    const std::pair<const char*, int> refused[] = {
        {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nHOST: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nOrigin: https://a\r\nOrigin: https://a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nOrigin: https://a/b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nOrigin: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"GET /%00 HTTP/1.1\r\n\r\n", 400},
        {"GET /a%2 HTTP/1.1\r\n\r\n", 400},
        {"GET /a%g0 HTTP/1.1\r\n\r\n", 400},
        {"GET /a%0a HTTP/1.1\r\n\r\n", 400},
        {"GET /a\x80 HTTP/1.1\r\n\r\n", 400},
        {"GET /a#b HTTP/1.1\r\n\r\n", 400},
        {"GET * HTTP/1.1\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1 \r\n\r\n", 400},
        {"GET / http/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.2\r\n\r\n", 505},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\n X: folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX : a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nExpect: later\r\n\r\n", 417},
    };
    for (const auto& [head, status] : refused) {
        SCOPED_TRACE(head);
        try {
            parseHead(head);
            ADD_FAILURE() << "not refused";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.status(), status) << e.what();
        }
    }
    std::string many = "GET / HTTP/1.1\r\n";
    // This adds kMaxHeaderCount plus one distinct headers, so only the header count exceeds a
    // limit.
    for (std::size_t i = 0; i <= kMaxHeaderCount; ++i) many += "X-" + std::to_string(i) + ": a\r\n";
    EXPECT_THROW(parseHead(many + "\r\n"), HttpError);
    // A 500-character path is echoed as kEchoedPathLength characters plus three more; a short path
    // comes back unchanged.
    EXPECT_EQ(echoedPath(std::string(500, 'p')).size(), kEchoedPathLength + 3);
    EXPECT_EQ(echoedPath("/v1/x"), "/v1/x");
}

TEST(BodyBudget, ReservesDeclaredBodiesAndKeepsRoomForSmallOnes) {
    // With a total of 100 and 80 for large bodies: after 50 is reserved, 31 is refused because 81
    // would pass the 80 shared by large bodies, but 30 fits. With 80 held, 11 is still refused
    // although 20 is free, while 10 fits twice and fills all 100.
    BodyBudget budget(100, 80, 10);
    auto large = budget.reserve(50);
    ASSERT_TRUE(large);
    EXPECT_FALSE(budget.reserve(31)) << "over what large bodies may share";
    auto second = budget.reserve(30);
    ASSERT_TRUE(second);
    EXPECT_FALSE(budget.reserve(11));
    std::vector<BodyBudget::Reservation> small;
    for (int i = 0; i < 2; ++i) {
        auto one = budget.reserve(10);
        ASSERT_TRUE(one) << i;
        small.push_back(std::move(*one));
    }
    EXPECT_FALSE(budget.reserve(1)) << "all 100 taken";
    EXPECT_EQ(budget.inUse(), 100u);
    // Resetting the optional destroys the reservation, which gives its 50 back.
    large.reset();
    EXPECT_EQ(budget.inUse(), 50u);
    BodyBudget::Reservation moved = std::move(*second);
    second.reset();
    // The moved-from reservation returns nothing when destroyed, so the 30 is still counted until
    // the moved-to reservation gives it back.
    EXPECT_EQ(budget.inUse(), 50u) << "a moved reservation is given back once";
    // release() gives back the 30 at once, and clearing the vector returns the last 20.
    moved.release();
    small.clear();
    EXPECT_EQ(budget.inUse(), 0u);
}

// An idle connection passes 5 s unless the third argument is true, and is cut by 31 s either way.
// A head is cut between 9 and 11 s after its first byte. A working connection is never cut, even
// after an hour with the flag set. The body timeout grows with the declared length: 0 bytes gives
// 10 s and 33 MiB gives 43 s.
TEST(ConnectionLimits, CutSlowHeadsAndBodiesAndShortenIdlingNearTheLimit) {
    const Clock::time_point start{};
    Connection c;
    c.since = start;
    c.phase = Phase::Idle;
    EXPECT_EQ(overrun(c, start + std::chrono::seconds(5), false), Overrun::None);
    EXPECT_EQ(overrun(c, start + std::chrono::seconds(5), true), Overrun::Idle);
    EXPECT_EQ(overrun(c, start + std::chrono::seconds(31), false), Overrun::Idle);
    c.phase = Phase::Head;  // not restarted by each byte: since is the head's first byte
    EXPECT_EQ(overrun(c, start + std::chrono::seconds(9), false), Overrun::None);
    EXPECT_EQ(overrun(c, start + std::chrono::seconds(11), false), Overrun::Head);
    c.phase = Phase::Working;
    EXPECT_EQ(overrun(c, start + std::chrono::hours(1), true), Overrun::None);
    EXPECT_EQ(bodyTimeout(0), std::chrono::seconds(10));
    EXPECT_EQ(bodyTimeout(33u << 20), std::chrono::seconds(43));

    // Places given up to a new connection: closing, idle, in its head, a slow body.
    c.phase = Phase::Closing;
    // When a new connection needs a place, a lower rank is given up first: closing 0, idle 1, in
    // its head 2. A body ranks 3 only when it is slow: 100 bytes after 3 s. It keeps its place
    // within its first seconds or when it arrives at a fair rate, such as 1 MiB in 3 s. Working
    // and sending connections are never given up.
    EXPECT_EQ(evictionRank(c, start), 0);
    c.phase = Phase::Idle;
    EXPECT_EQ(evictionRank(c, start), 1);
    c.phase = Phase::Head;
    EXPECT_EQ(evictionRank(c, start), 2);
    c.phase = Phase::Body;
    c.exchange = std::make_shared<Exchange>();
    c.exchange->request.body.assign(100, 'x');
    EXPECT_FALSE(evictionRank(c, start + std::chrono::seconds(1))) << "a body's first seconds";
    EXPECT_EQ(evictionRank(c, start + std::chrono::seconds(3)), 3);
    c.exchange->request.body.assign(1u << 20, 'x');
    EXPECT_FALSE(evictionRank(c, start + std::chrono::seconds(3))) << "a body arriving at a fair rate";
    for (const Phase kept : {Phase::Working, Phase::Sending}) {
        c.phase = kept;
        EXPECT_FALSE(evictionRank(c, start + std::chrono::hours(1)));
    }
}

}  // namespace
