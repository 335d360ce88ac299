// The agent's HTTP in its strict form: every malformed request is refused
// with our own JSON answer and headers (or, for bytes no request can begin
// with, a closed connection), each refusal gets its log line; HEAD and CORS
// preflights answer per path; a scan whose client went away ends.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent_process.h"

using namespace agent_test;
using nlohmann::json;

namespace {

// Counts occurrences of piece, overlapping ones included, because each search resumes one byte
// after the last hit rather than after the whole piece: count("aaa", "aa") is 2. The tests use it
// with "\n" to count log lines, and with a header prefix to count heads.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The fixture starts an agent in SetUp whose log goes to a file of its own; a test that needs
// another environment replaces agent_ with a new start(environment).
class StrictHttpTest : public ::testing::Test {
public:
    void SetUp() override { agent_ = start({}); }
    std::unique_ptr<AgentProcess> start(const std::vector<std::string>& environment) {
        return startSampleAgent(logPath(), environment);
    }
    // The current test's name goes into the log file name, so tests never read one another's log
    // lines.
    std::string logPath() const {
        return ::testing::TempDir() + "agent-strict-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    }
    std::string log() const { return fileText(logPath()); }
    uint16_t port() const { return agent_->port(); }
    // This is the Host line of the agent's own loopback address and port, the one a well-formed
    // request carries.
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
    // The request asks for Connection: close, so the agent closes the connection after its answer
    // and the exchange can end. Each header in extra must end with CRLF, because the blank line
    // that ends the head follows it directly.
    std::string get(const std::string& path, const std::string& extra = {}) const {
        return "GET " + path + " HTTP/1.1\r\n" + host() + "Connection: close\r\n" + extra + "\r\n";
    }
    std::unique_ptr<AgentProcess> agent_;
};

// One refused request: the name shown in the trace, a builder for its raw bytes, and the status
// expected back.
struct Malformed {
    const char* what;
    // The builder gets the fixture so it can use get(), and the Host line so it can add it once,
    // twice or not at all.
    std::string (*request)(const StrictHttpTest& test, const std::string& host);
    int status;  // 0: closed without an answer
};

// The requests as the test builds them: host is the agent's own Host line.
const Malformed kMalformed[] = {
    {"Content-Length -1", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length: -1\r\n\r\n"; }, 400},
    {"Content-Length +5", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length: +5\r\n\r\n{}   "; }, 400},
    {"Content-Length 0x10", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length: 0x10\r\n\r\n"; }, 400},
    {"Content-Length abc", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length: abc\r\n\r\n"; }, 400},
    {"Content-Length list", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length: 2, 2\r\n\r\n{}"; }, 400},
    {"Content-Length empty", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length:\r\n\r\n"; }, 400},
    {"Content-Length twice",
     [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"; }, 400},
    {"Host twice", [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1\r\n" + h + h + "\r\n"; }, 400},
    {"Host malformed", [](const StrictHttpTest&, const std::string&) { return std::string("GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:1/x\r\n\r\n"); }, 400},
    {"Origin twice",
     [](const StrictHttpTest&, const std::string& h) {
         return "GET /v1/status HTTP/1.1\r\n" + h + "Origin: " + kAllowedOrigin + "\r\nOrigin: https://evil.example\r\n\r\n";
     },
     400},
    {"Origin with a path",
     [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1\r\n" + h + "Origin: https://counter.example/x\r\n\r\n"; }, 400},
    {"encoded NUL in the path", [](const StrictHttpTest& t, const std::string&) { return t.get("/v1/status%00junk"); }, 400},
    {"malformed percent-encoding", [](const StrictHttpTest& t, const std::string&) { return t.get("/v1/stat%zzus"); }, 400},
    {"percent-encoding cut short", [](const StrictHttpTest& t, const std::string&) { return t.get("/v1/status%4"); }, 400},
    {"absolute target", [](const StrictHttpTest& t, const std::string&) { return t.get("http://127.0.0.1/v1/status"); }, 400},
    {"request line without version", [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status\r\n" + h + "\r\n"; }, 400},
    {"HTTP/2.0", [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/2.0\r\n" + h + "\r\n"; }, 505},
    {"malformed version", [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1x\r\n" + h + "\r\n"; }, 400},
    {"line end without CR", [](const StrictHttpTest&, const std::string&) { return std::string("GET /v1/status HTTP/1.1\nHost: x\n\n"); }, 400},
    {"folded header", [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1\r\n" + h + "X-A: 1\r\n  2\r\n\r\n"; }, 400},
    {"space before the colon", [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1\r\n" + h + "Host : x\r\n\r\n"; }, 400},
    {"control character in a header",
     [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1\r\n" + h + std::string("X-A: a\x01b\r\n\r\n"); }, 400},
    {"unknown expectation", [](const StrictHttpTest&, const std::string& h) { return "POST /v1/scan HTTP/1.1\r\n" + h + "Expect: wait\r\nContent-Length: 2\r\n\r\n"; }, 417},
    {"request line over 8 KiB", [](const StrictHttpTest& t, const std::string&) { return t.get("/" + std::string(9000, 'a')); }, 414},
    {"head over 16 KiB",
     [](const StrictHttpTest&, const std::string& h) { return "GET /v1/status HTTP/1.1\r\n" + h + "X-A: " + std::string(17000, 'a') + "\r\n\r\n"; }, 431},
    {"bytes that are no request", [](const StrictHttpTest&, const std::string&) { return std::string("\x00\x01\x02garbage", 10); }, 0},
    {"TLS handshake", [](const StrictHttpTest&, const std::string&) { return std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11); }, 0},
};

// For each case the test sends the raw bytes and checks the status, the refusal's headers and its
// JSON body, or an empty reply for status 0. It then checks for exactly one new log line naming
// the outcome, and for an answer of 200 to a well-formed request, so one refusal never harms the
// next.
TEST_F(StrictHttpTest, RefusesMalformedRequestsWithItsOwnAnswersAndLogsEach) {
    for (const Malformed& c : kMalformed) {
        SCOPED_TRACE(c.what);
        // The newline count taken before the request is the baseline for the one line the refusal
        // must add.
        const std::size_t linesBefore = count(log(), "\n");
        // Closed at once: an answer (or the end) well before the 10 s head deadline.
        const auto started = std::chrono::steady_clock::now();
        const std::string raw = exchangeRaw(port(), c.request(*this, host()), std::string::npos, 8);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
        const Reply reply = parseReply(raw);
        EXPECT_EQ(reply.status, c.status) << raw.substr(0, 300);
        if (c.status != 0) {
            // This counts the exact header prefix in the raw bytes, so a reply carrying two heads,
            // or two Content-Length lines, would count 2 and fail.
            EXPECT_EQ(count(raw, "\r\nContent-Length: "), 1u) << "one head";
            EXPECT_EQ(reply.headers.at("content-type"), "application/json");
            EXPECT_EQ(reply.headers.at("cache-control"), "no-store");
            EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff");
            // No CORS header is sent on a refusal, not even for "Origin twice", whose first Origin
            // is the allowed one.
            EXPECT_EQ(reply.headers.count("access-control-allow-origin"), 0u);
            // With exceptions off, a body that is not JSON parses to a discarded value.
            // is_object() is then false, so the ASSERT reports the body instead of throwing; the
            // ASSERT also ends the whole loop at the first such case.
            const json body = json::parse(reply.body, nullptr, false);
            ASSERT_TRUE(body.is_object() && body.contains("error")) << reply.body;
            // The size bound shows the answer does not echo the long inputs, such as the
            // 9000-character target or the 17000-byte header.
            EXPECT_LT(reply.body.size(), 400u);
        } else {
            EXPECT_TRUE(raw.empty());
        }
        const std::string after = log();
        EXPECT_EQ(count(after, "\n"), linesBefore + 1) << after;
        // The search for the previous newline starts at size - 2, which skips the final "\n" and
        // yields the last complete line. For "a\nb\n" it finds 1 and returns "b\n". With one line
        // only, rfind gives npos, npos + 1 wraps to 0, and the whole text is taken.
        const std::string last = after.substr(after.rfind('\n', after.size() - 2) + 1);
        // A refusal's log line must carry its status number; a connection closed without an answer
        // must carry "closed".
        EXPECT_NE(last.find(c.status != 0 ? std::to_string(c.status) : "closed"), std::string::npos) << last;
        EXPECT_EQ(parseReply(exchangeRaw(port(), get("/v1/status"))).status, 200);
    }
}

// The 7000-character path must come back as 404 with a run of at least 119 and at most 120 'p'
// characters in its error text. The 3000-character Origin is refused with 403 in a body under 400
// bytes, so it is not echoed whole either.
TEST_F(StrictHttpTest, EchoesAtMost120CharactersOfAPath) {
    const std::string path = "/" + std::string(7000, 'p');
    const Reply reply = parseReply(exchangeRaw(port(), get(path)));
    EXPECT_EQ(reply.status, 404);
    const std::string error = json::parse(reply.body)["error"];
    EXPECT_NE(error.find(std::string(119, 'p')), std::string::npos);
    EXPECT_EQ(error.find(std::string(121, 'p')), std::string::npos);
    const std::string origin = "https://" + std::string(3000, 'o') + ".example";
    const Reply foreign = parseReply(exchangeRaw(port(), get("/v1/status", "Origin: " + origin + "\r\n")));
    EXPECT_EQ(foreign.status, 403);
    EXPECT_LT(foreign.body.size(), 400u);
}

// For each GET path, the HEAD answer must give the same status and Content-Type, and a
// Content-Length equal to the GET body's size, yet carry no body bytes.
TEST_F(StrictHttpTest, AnswersHeadAsGetWithoutTheBody) {
    for (const char* path : {"/v1/status", "/", "/app.js"}) {
        SCOPED_TRACE(path);
        const Reply full = parseReply(exchangeRaw(port(), get(path)));
        const std::string raw = exchangeRaw(port(), "HEAD " + std::string(path) + " HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
        const Reply head = parseReply(raw);
        EXPECT_EQ(head.status, 200);
        EXPECT_TRUE(head.body.empty());
        EXPECT_EQ(head.headers.at("content-length"), std::to_string(full.body.size()));
        EXPECT_EQ(head.headers.at("content-type"), full.headers.at("content-type"));
        EXPECT_EQ(head.headers.at("cache-control"), "no-store");
    }
    // HEAD on a path served only by POST gets 405 with Allow "POST", still without a body; POST on
    // a GET path gets Allow "GET, HEAD".
    const Reply check = parseReply(exchangeRaw(port(), "HEAD /v1/check HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n"));
    EXPECT_EQ(check.status, 405);
    EXPECT_EQ(check.headers.at("allow"), "POST");
    EXPECT_TRUE(check.body.empty());
    const Reply post = parseReply(exchangeRaw(port(), request("POST", "/v1/status", port())));
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers.at("allow"), "GET, HEAD");
}

// A preflight gets 204 only when the path serves the requested method, 405 for a known path and
// another method, and 404 for an unknown path. The allowed Origin is echoed in all three cases.
TEST_F(StrictHttpTest, AnswersPreflightsOnlyForWhatAPathServes) {
    struct Case {
        const char* path;
        const char* method;
        int status;
    };
    const Case cases[] = {
        {"/v1/check", "POST", 204}, {"/v1/status", "GET", 204}, {"/v1/scan", "POST", 204},
        {"/v1/status", "POST", 405}, {"/v1/check", "GET", 405}, {"/v1/check", "DELETE", 405},
        {"/v1/nothing", "POST", 404}, {"/v2/check", "GET", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Reply reply = exchange(port(), request("OPTIONS", c.path, port(),
                                                     {"Origin: " + kAllowedOrigin, std::string("Access-Control-Request-Method: ") + c.method}));
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_EQ(reply.headers.at("access-control-allow-origin"), kAllowedOrigin);
        if (c.status == 204) {
            // The listed methods are the same "GET, POST" on every path, so a preflight's status,
            // not this header, tells which methods a path serves.
            EXPECT_EQ(reply.headers.at("access-control-allow-methods"), "GET, POST");
        }
        if (c.status == 405) {
            EXPECT_FALSE(reply.headers.at("allow").empty());
        }
    }
}

// Both requests go out in one send. The first lacks Connection: close, so the connection must stay
// open for the second, whose close ends the exchange. Each answer must appear once, 200 before
// 404.
TEST_F(StrictHttpTest, KeepsConnectionsAliveAndAnswersPipelinedRequestsInOrder) {
    const std::string twice = "GET /v1/status HTTP/1.1\r\n" + host() + "\r\nGET /nothing HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n";
    const std::string raw = exchangeRaw(port(), twice);
    EXPECT_EQ(count(raw, "HTTP/1.1 200 OK"), 1u) << raw;
    EXPECT_EQ(count(raw, "HTTP/1.1 404 Not Found"), 1u) << raw;
    EXPECT_LT(raw.find("200 OK"), raw.find("404 Not Found"));
}

// A scanner whose scan waits until it is cancelled.
TEST_F(StrictHttpTest, CancelsAScanWhoseClientWentAway) {
    // The agent from SetUp is replaced by one started with the held scanner's environment, and the
    // device is opened before any scan; the status check requires 0.
    const HeldScanner scanner = heldScanner("strict-vimg");
    agent_ = start(scanner.environment);
    const Reply opened = exchange(port(), request("POST", "/v1/device/open", port(), {"Content-Type: application/json"}, scanner.openBody));
    ASSERT_EQ(json::parse(opened.body, nullptr, false)["status"], 0) << opened.body;

    // A raw socket is used so the request can be sent and the connection closed without reading
    // the answer. MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE, and the 500 ms
    // pause lets the agent receive the request first. An ASSERT failure here leaves only the
    // lambda.
    std::thread scanning([&] {
        // Sent, then the connection is closed after a moment without reading the answer.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // A 60000 ms timeout means that a scan ending within the 20 s polling deadline ended
        // because the client went away, not because it timed out.
        const std::string scan = request("POST", "/v1/scan", port(), {"Content-Type: application/json"}, R"({"timeout": 60000})");
        ASSERT_EQ(::send(fd, scan.data(), scan.size(), MSG_NOSIGNAL), static_cast<ssize_t>(scan.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::close(fd);
    });
    scanning.join();
    // The scan ends long before its 60 s. On a loaded machine the scan may not
    // even have begun at the first look, so both the log line and the scanner's
    // return to "open" are waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string state;
    bool logged = false;
    while (std::chrono::steady_clock::now() < deadline) {
        logged = log().find("POST /v1/scan closed: the client went away") != std::string::npos;
        // Each pass rereads the log and the scanner state through /v1/status, retrying every 50 ms
        // until both conditions hold or the deadline passes.
        state = json::parse(parseReply(exchangeRaw(port(), get("/v1/status"))).body, nullptr, false)["scanner"].get<std::string>();
        if (logged && state == "open") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(state, "open");
    EXPECT_TRUE(logged) << log();
    // A new scan is served as ever.
    const Reply busy = exchange(port(), request("POST", "/v1/scan", port(), {"Content-Type: application/json"}, R"({"timeout": 100})"));
    EXPECT_EQ(json::parse(busy.body, nullptr, false)["statusText"], "CAPTURE_TIMEOUT") << busy.body;
    // The held scanner's socket path, when it has one, is removed from the file system once the
    // test is done.
    if (!scanner.socket.empty()) ::unlink(scanner.socket.c_str());
}

}  // namespace
