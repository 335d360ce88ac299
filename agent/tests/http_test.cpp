// The agent over HTTP on the loopback interface: every endpoint, every
// refusal, one scan at a time, and checks from several clients at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include <kestrom.h>

#include "agent_process.h"
#include "imaging/decoders.h"

using namespace agent_test;
using nlohmann::json;

namespace {

// Parses without exceptions; a body that is not JSON yields a null value, so a test fails on its
// comparison instead of aborting with a parse error.
json jsonOf(const Reply& reply) {
    json body = json::parse(reply.body, nullptr, false);
    return body.is_discarded() ? json() : body;
}

// The grey pixels of a "data:image/png;base64," URL.
std::vector<uint8_t> pixelsOfDataUrl(const std::string& url) {
    // Decodes the base64 after the prefix by hand and then the PNG, so the preview can be compared
    // byte for byte with the bridge's window.
    const std::string prefix = "data:image/png;base64,";
    // Any other URL gives an empty vector, which can never equal a real window.
    if (url.rfind(prefix, 0) != 0) return {};
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int count = 0;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char c : url.substr(prefix.size())) {
        // Padding '=' or any character outside the alphabet ends the decoding.
        const char* at = c == '=' ? nullptr : std::strchr(alphabet, c);
        if (at == nullptr) break;
        bits = (bits << 6) | static_cast<uint32_t>(at - alphabet);
        // Each character adds 6 bits, and a byte leaves once 8 are waiting: after two characters
        // count is 12, so a byte of bits >> 4 is emitted and 4 bits stay. Four characters yield
        // three bytes, and the upper bits still in bits are dropped by the cast.
        if ((count += 6) >= 8) bytes.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
    }
    const auto image = fcc::imageio::detail::decodePng(bytes, "cardWindow");
    // Only a one-channel image of the card window's width counts; anything else becomes empty, so
    // the comparison fails visibly.
    return image.channels == 1 && image.width == KESTROM_CARD_WINDOW_WIDTH ? image.pixels : std::vector<uint8_t>{};
}

// The window of a layout as the bridge cuts it out of a BMP card scan.
std::vector<uint8_t> bridgeCardWindow(const std::string& bmp, int32_t layout) {
    int32_t width = 0, height = 0;
    // A BMP whose size cannot be read gives an empty window, which never matches the agent's
    // preview.
    if (kestrom_bmp_size(bmp.c_str(), &width, &height) != 0) return {};
    // Three bytes per pixel for the 24-bit raster: a 1000 by 600 scan needs 1,800,000 bytes.
    std::vector<uint8_t> raster(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    Convert24BmpToRaw(bmp.c_str(), raster.data());
    std::vector<uint8_t> window(KESTROM_CARD_WINDOW_BYTES);
    // Cuts the layout's window out of the raster with the bridge's own routine, the reference the
    // agent's preview is compared against.
    GetFinger8BitFromID24Bit300Dpi(raster.data(), window.data(), width, height, layout);
    return window;
}

// Gives each test a fresh sample agent in SetUp. A test that needs other environment variables
// replaces agent_ with start(), and the old process is stopped when its pointer is released.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override { agent_ = start({}); }

    std::unique_ptr<AgentProcess> start(const std::vector<std::string>& environment) {
        return startSampleAgent(logPath(), environment);
    }
    std::string logPath() const {
        // One log per test name, so a test can read back what its agents wrote.
        return ::testing::TempDir() + "agent-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    }

    uint16_t port() const { return agent_->port(); }
    Reply get(const std::string& path, const std::vector<std::string>& headers = {}) {
        return exchange(port(), request("GET", path, port(), headers));
    }
    // Demands HTTP 200 because the bridge statuses, failures included, travel inside the JSON
    // body, as the device test shows with DEVICE_NOT_OPENED.
    json post(const std::string& path, const std::string& body = {}) {
        const Reply reply = exchange(port(), request("POST", path, port(), {"Content-Type: application/json"}, body));
        EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
        return jsonOf(reply);
    }
    // Posts a multipart form to /v1/check; the fields go out in the order given.
    json check(const std::vector<FormField>& fields) {
        const Reply reply = exchange(port(), formRequest(port(), fields));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return jsonOf(reply);
    }
    static FormField card() { return {"card", "card-layout3.bmp", fileText(kSamples + "/card-layout3.bmp")}; }
    static FormField live(const std::string& file) { return {"live", file, fileText(kSamples + "/" + file)}; }

    std::unique_ptr<AgentProcess> agent_;
};

// What `kestrom check` prints for the same files: "STATUS_TEXT score=N".
std::pair<std::string, int> kestromCheck(const std::string& liveFile) {
    // Runs the command-line tool on the same card with layout 3, giving the reference answer that
    // the agent's check is held to.
    const std::string command = std::string(FCC_KESTROM_TOOL) + " check --layout 3 --card " + kSamples +
                                "/card-layout3.bmp --live " + kSamples + "/" + liveFile;
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    char text[128] = {};
    int score = -1;
    // No output, or a line of another shape, gives an empty text, which the caller asserts
    // against. %127s leaves room for the terminating null in text.
    if (!read || std::sscanf(line, "%127s score=%d", text, &score) != 2) return {"", -1};
    return {text, score};
}

TEST_F(AgentTest, ServesTheOperatorPage) {
    const Reply page = get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("Finger Scan"), std::string::npos);
    EXPECT_NE(page.body.find("지문 스캔"), std::string::npos);
    // frame-ancestors 'none' keeps other pages from embedding the operator page in a frame.
    EXPECT_NE(page.headers.at("content-security-policy").find("frame-ancestors 'none'"), std::string::npos);
    for (const char* file : {"/app.js", "/app.css"}) EXPECT_EQ(get(file).status, 200) << file;
}

TEST_F(AgentTest, DeviceEndpointsGiveTheBridgeStatuses) {
    // Before any open, status reads closed, and a scan answers DEVICE_NOT_OPENED without a scanId,
    // still with HTTP 200.
    EXPECT_EQ(jsonOf(get("/v1/status"))["scanner"], "closed");
    json scan = post("/v1/scan");
    EXPECT_EQ(scan["status"], 231);
    EXPECT_EQ(scan["statusText"], "DEVICE_NOT_OPENED");
    EXPECT_FALSE(scan.contains("scanId"));

    const json opened = post("/v1/device/open", R"({"device": 2})");
    EXPECT_EQ(opened["status"], 0);
    EXPECT_EQ(opened["statusText"], "FUNCTION_SUCCESS");
    EXPECT_EQ(jsonOf(get("/v1/status"))["scanner"], "open");

    scan = post("/v1/scan", R"({"timeout": 3000})");
    EXPECT_EQ(scan["status"], 0);
    // A scan id is 32 lowercase hex digits, and the image arrives as a PNG data URL.
    EXPECT_TRUE(std::regex_match(scan["scanId"].get<std::string>(), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(scan["image"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

    EXPECT_EQ(post("/v1/device/close")["status"], 0);
    // Closing an already closed device is a bridge failure (FUNCTION_FAIL), not an HTTP error.
    const json again = post("/v1/device/close");
    EXPECT_EQ(again["status"], 4);
    EXPECT_EQ(again["statusText"], "FUNCTION_FAIL");
    EXPECT_EQ(jsonOf(get("/v1/status"))["scanner"], "closed");
}

TEST_F(AgentTest, CheckAnswersAsKestromCheckDoes) {
    // Three live images, each compared with kestrom check on status text and score, with match and
    // status derived from that text.
    for (const char* file : {"live-holder.pgm", "live-other.pgm", "scanner/scan-2.pgm"}) {
        const auto [text, score] = kestromCheck(file);
        ASSERT_FALSE(text.empty()) << "kestrom check failed for " << file;
        const json answer = check({card(), {"layout", "", "3"}, live(file)});
        EXPECT_EQ(answer["statusText"], text) << file;
        EXPECT_EQ(answer["score"], score) << file;
        EXPECT_EQ(answer["match"], text == "FUNCTION_SUCCESS") << file;
        EXPECT_EQ(answer["status"], text == "FUNCTION_SUCCESS" ? 0 : 13) << file;
        // The preview is the window that was compared, pixel for pixel.
        EXPECT_EQ(pixelsOfDataUrl(answer["cardWindow"].get<std::string>()),
                  bridgeCardWindow(kSamples + "/card-layout3.bmp", 3)) << file;
    }
    // Makes sure at least one of the files matches, so the loop is not comparing failures only.
    EXPECT_EQ(kestromCheck("live-holder.pgm").first, "FUNCTION_SUCCESS");

    // A scan checked by its id answers as the same image sent as a file.
    post("/v1/device/open");
    // The agent is fresh, so this is its scanner's first scan since opening; the test expects it
    // to score as scanner/scan-1.pgm does.
    const json scan = post("/v1/scan");
    ASSERT_EQ(scan["status"], 0);
    const json byId = check({card(), {"layout", "", "3"}, {"scan", "", scan["scanId"]}});
    const json byFile = check({card(), {"layout", "", "3"}, live("scanner/scan-1.pgm")});
    EXPECT_EQ(byId["score"], byFile["score"]);
    EXPECT_EQ(byId["status"], 0);

    // Nothing of the images or the scores reaches the log.
    agent_->stop();
    const std::string log = fileText(logPath());
    EXPECT_NE(log.find("POST /v1/check 200"), std::string::npos) << log;
    for (const char* secret : {"score", "data:image", "iVBOR", "match"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // The score's digits must not appear either, not only the word score.
    EXPECT_EQ(log.find(std::to_string(byId["score"].get<int>())), std::string::npos);
}

// One bad request: how to build it for a port, the HTTP status expected (0 for a connection closed
// unanswered) and a piece of the error text.
struct Refusal {
    const char* what;
    std::string (*request)(uint16_t port);
    int status;
    const char* error;  // a piece of the JSON error, or nullptr
};

// Takes the fields by value and builds the same multipart POST as formRequest; the helpers below
// use short file names of their own.
std::string checkWith(uint16_t port, std::vector<FormField> fields) { return formRequest(port, fields); }
FormField cardField() { return {"card", "card.bmp", fileText(kSamples + "/card-layout3.bmp")}; }
FormField liveField() { return {"live", "live.pgm", fileText(kSamples + "/live-holder.pgm")}; }
FormField layoutField(const char* value) { return {"layout", "", value}; }

// Each entry is sent on its own connection to the same agent. Together they cover the Host and
// Origin checks, routing, body framing and limits, JSON validation, and every multipart field rule
// of /v1/check.
const Refusal kRefusals[] = {
    {"foreign Host (DNS rebinding)",
     [](uint16_t port) { return "GET /v1/status HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n"; },
     403, "Host"},
    {"Host with another port",
     [](uint16_t port) { return "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port + 1) + "\r\nConnection: close\r\n\r\n"; },
     403, "Host"},
    {"no Host (HTTP/1.0)", [](uint16_t) { return std::string("GET /v1/status HTTP/1.0\r\n\r\n"); }, 403, "Host"},
    {"foreign Origin", [](uint16_t port) { return request("GET", "/v1/status", port, {"Origin: https://evil.example"}); }, 403, "origin"},
    {"Origin null", [](uint16_t port) { return request("POST", "/v1/device/open", port, {"Origin: null"}); }, 403, "origin"},
    {"preflight from a foreign origin",
     [](uint16_t port) { return request("OPTIONS", "/v1/check", port, {"Origin: https://evil.example", "Access-Control-Request-Method: POST"}); },
     403, "origin"},
    {"unknown endpoint", [](uint16_t port) { return request("GET", "/v1/nothing", port); }, 404, "no such endpoint"},
    {"wrong method", [](uint16_t port) { return request("GET", "/v1/check", port); }, 405, "only POST"},
    {"chunked body",
     [](uint16_t port) { return request("POST", "/v1/device/open", port, {"Transfer-Encoding: chunked"}, "2\r\n{}\r\n0\r\n\r\n", false); },
     411, "Content-Length"},
    {"JSON body over the limit",
     [](uint16_t port) { return request("POST", "/v1/scan", port, {"Content-Type: application/json"}, std::string(20000, ' ')); },
     413, "limit"},
    {"body on a GET", [](uint16_t port) { return request("GET", "/v1/status", port, {}, "x"); }, 413, "limit"},
    {"malformed JSON", [](uint16_t port) { return request("POST", "/v1/scan", port, {"Content-Type: application/json"}, "{\"timeout\":"); }, 400, "not valid JSON"},
    {"JSON that is no object", [](uint16_t port) { return request("POST", "/v1/scan", port, {"Content-Type: application/json"}, "[1]"); }, 400, "object"},
    {"JSON as text/plain", [](uint16_t port) { return request("POST", "/v1/scan", port, {"Content-Type: text/plain"}, "{}"); }, 400, "application/json"},
    {"unknown JSON field", [](uint16_t port) { return request("POST", "/v1/device/open", port, {"Content-Type: application/json"}, R"({"dev":2})"); }, 400, "unknown field"},
    {"unknown device", [](uint16_t port) { return request("POST", "/v1/device/open", port, {"Content-Type: application/json"}, R"({"device":7})"); }, 400, "'device'"},
    {"device id as text", [](uint16_t port) { return request("POST", "/v1/device/open", port, {"Content-Type: application/json"}, R"({"device":"2"})"); }, 400, "whole number"},
    {"scan timeout 0", [](uint16_t port) { return request("POST", "/v1/scan", port, {"Content-Type: application/json"}, R"({"timeout":0})"); }, 400, "'timeout'"},
    {"scan timeout too long", [](uint16_t port) { return request("POST", "/v1/scan", port, {"Content-Type: application/json"}, R"({"timeout":600000})"); }, 400, "'timeout'"},
    {"check without multipart", [](uint16_t port) { return request("POST", "/v1/check", port, {"Content-Type: application/json"}, "{}"); }, 400, "multipart/form-data"},
    {"multipart without boundary", [](uint16_t port) { return request("POST", "/v1/check", port, {"Content-Type: multipart/form-data"}, "x"); }, 400, "boundary"},
    {"multipart cut short",
     [](uint16_t port) {
         // A full, valid form of card, layout and live fields, halved below.
         const std::string body = formBody({cardField(), layoutField("3"), liveField()});
         // request computes Content-Length from the halved body, so the framing is consistent and
         // only the multipart itself ends early, without its closing boundary.
         return request("POST", "/v1/check", port, {std::string("Content-Type: multipart/form-data; boundary=") + kBoundary},
                        body.substr(0, body.size() / 2));
     },
     400, "malformed multipart"},
    {"card missing", [](uint16_t port) { return checkWith(port, {layoutField("3"), liveField()}); }, 400, "'card'"},
    {"layout missing", [](uint16_t port) { return checkWith(port, {cardField(), liveField()}); }, 400, "'layout'"},
    {"layout 5", [](uint16_t port) { return checkWith(port, {cardField(), layoutField("5"), liveField()}); }, 400, "'layout'"},
    {"layout 0", [](uint16_t port) { return checkWith(port, {cardField(), layoutField("0"), liveField()}); }, 400, "'layout'"},
    {"layout not a number", [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3x"), liveField()}); }, 400, "'layout'"},
    {"neither live nor scan", [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3")}); }, 400, "either"},
    {"both live and scan",
     [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3"), liveField(), {"scan", "", "0123"}}); }, 400, "either"},
    {"unknown scan id",
     [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3"), {"scan", "", "00000000000000000000000000000000"}}); },
     400, "unknown scan id"},
    {"field given twice", [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3"), layoutField("3"), liveField()}); }, 400, "twice"},
    {"unknown field", [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3"), liveField(), {"x", "", "1"}}); }, 400, "unknown field"},
    {"card that is no image",
     [](uint16_t port) { return checkWith(port, {{"card", "card.bmp", "BM not really a bitmap"}, layoutField("3"), liveField()}); }, 400, "card.bmp"},
    {"card without room for the layout's window",
     [](uint16_t port) { return checkWith(port, {cardField(), layoutField("1"), liveField()}); }, 400, "layout 1"},
    {"live image of the wrong size",
     [](uint16_t port) { return checkWith(port, {cardField(), layoutField("3"), {"live", "small.pgm", "P5\n10 10\n255\n" + std::string(100, '\x80')}}); },
     400, "248x292"},
    // Bytes no request can begin with: the connection is closed at once, unanswered.
    {"garbage instead of HTTP", [](uint16_t) { return std::string("\x16\x03\x01 hello\r\n\r\n"); }, 0, nullptr},
};

// Sends every refusal in turn to one agent and checks that a normal status request still succeeds
// after each.
TEST_F(AgentTest, RefusesBadRequestsAndKeepsServing) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.what);
        const Reply reply = exchange(port(), refusal.request(port()));
        EXPECT_EQ(reply.status, refusal.status) << reply.body;
        // Only the unanswered case has no error text to look for.
        if (refusal.error != nullptr) {
            const json body = jsonOf(reply);
            ASSERT_TRUE(body.contains("error")) << reply.body;
            EXPECT_NE(body["error"].get<std::string>().find(refusal.error), std::string::npos) << body["error"];
        }
        // No refusal carries a CORS header, even when it came with an Origin.
        EXPECT_EQ(reply.headers.count("access-control-allow-origin"), 0u);
        EXPECT_EQ(get("/v1/status").status, 200);
    }
}

// exchange sends just this head and then reads until the agent answers and closes, so the 413 must
// come from the Content-Length of 40,000,000 alone.
TEST_F(AgentTest, RefusesAnOversizedCardScanBeforeReadingIt) {
    // Only the head is sent: the answer comes without the 40 MB ever arriving.
    const std::string head = "POST /v1/check HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                             "\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                             "Content-Length: 40000000\r\n\r\n";
    // If the agent waited for the announced body, no byte would come, and exchange would give up
    // after 30 seconds with status 0.
    const Reply reply = exchange(port(), head);
    EXPECT_EQ(reply.status, 413);
    EXPECT_NE(jsonOf(reply)["error"].get<std::string>().find("limit"), std::string::npos);
    EXPECT_EQ(get("/v1/status").status, 200);
}

TEST_F(AgentTest, AnswersAllowedOriginsWithCors) {
    // Besides kAllowedOrigin, the agent's own address on its port counts as allowed, whether by IP
    // or by localhost.
    const std::string own = "http://127.0.0.1:" + std::to_string(port());
    for (const std::string& origin : {kAllowedOrigin, own, "http://localhost:" + std::to_string(port())}) {
        SCOPED_TRACE(origin);
        const Reply reply = get("/v1/status", {"Origin: " + origin});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.headers.at("access-control-allow-origin"), origin);
        // Vary: Origin, because the header's value depends on the request's Origin.
        EXPECT_EQ(reply.headers.at("vary"), "Origin");
    }
    const Reply preflight = exchange(port(), request("OPTIONS", "/v1/check", port(),
                                                     {"Origin: " + kAllowedOrigin, "Access-Control-Request-Method: POST",
                                                      "Access-Control-Request-Private-Network: true"}));
    // A preflight gets 204 with the allowed methods and headers, and it answers the private
    // network request with true.
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.headers.at("access-control-allow-origin"), kAllowedOrigin);
    EXPECT_EQ(preflight.headers.at("access-control-allow-methods"), "GET, POST");
    EXPECT_EQ(preflight.headers.at("access-control-allow-headers"), "Content-Type");
    EXPECT_EQ(preflight.headers.at("access-control-allow-private-network"), "true");
    // Also on a check from the allowed page, so that it can read the answer.
    std::string checkRequest = formRequest(port(), {cardField(), layoutField("3"), liveField()});
    // Slips the Origin header in just after the request line, whose end is the first CRLF; adding
    // two skips past it.
    checkRequest.insert(checkRequest.find("\r\n") + 2, "Origin: " + kAllowedOrigin + "\r\n");
    const Reply checked = exchange(port(), checkRequest);
    EXPECT_EQ(checked.status, 200);
    EXPECT_EQ(checked.headers.at("access-control-allow-origin"), kAllowedOrigin);
}

// A scan waits for its time-out, long enough to try everything else meanwhile.
TEST_F(AgentTest, AllowsOneScanAtATime) {
    // A scanner that never delivers an image, so the scan below lasts until its 6-second timeout.
    const HeldScanner scanner = heldScanner("vimg");
    // Restarts the agent with the held scanner's environment; the agent from SetUp is stopped when
    // replaced.
    agent_ = start(scanner.environment);
    const json opened = post("/v1/device/open", scanner.openBody);
    ASSERT_EQ(opened["status"], 0) << opened.dump();

    json first;
    std::thread scanning([&] { first = jsonOf(exchange(port(), request("POST", "/v1/scan", port(), {"Content-Type: application/json"}, R"({"timeout": 6000})"))); });
    // Polls status every 20 ms for up to 5 seconds until the scan has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (jsonOf(get("/v1/status"))["scanner"] != "scanning" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(jsonOf(get("/v1/status"))["scanner"], "scanning");
    // While scanning, every scanner endpoint answers 409 with an error; these POSTs carry
    // Content-Length 0 and no body.
    for (const char* path : {"/v1/scan", "/v1/device/open", "/v1/device/close"}) {
        const Reply busy = exchange(port(), request("POST", path, port()));
        EXPECT_EQ(busy.status, 409) << path;
        EXPECT_TRUE(jsonOf(busy).contains("error")) << path;
    }
    // Checks of files do not wait for the scanner.
    EXPECT_EQ(check({cardField(), layoutField("3"), liveField()})["status"], 0);
    scanning.join();
    // After the timeout, the scan ends as CAPTURE_TIMEOUT and the scanner is back to open.
    EXPECT_EQ(first["statusText"], "CAPTURE_TIMEOUT") << first.dump();
    EXPECT_EQ(jsonOf(get("/v1/status"))["scanner"], "open");
    EXPECT_EQ(post("/v1/device/close")["status"], 0);
    // Only the Linux virtual reader leaves a socket path to remove.
    if (!scanner.socket.empty()) ::unlink(scanner.socket.c_str());
}

TEST_F(AgentTest, StoppingEndsARunningScan) {
    const HeldScanner scanner = heldScanner("vimg-stop");
    agent_ = start(scanner.environment);
    ASSERT_EQ(post("/v1/device/open", scanner.openBody)["status"], 0);
    json scan;
    // A 60-second timeout, far longer than the test should take, so only the stop can end this
    // scan.
    std::thread scanning([&] { scan = jsonOf(exchange(port(), request("POST", "/v1/scan", port(), {"Content-Type: application/json"}, R"({"timeout": 60000})"))); });
    while (jsonOf(get("/v1/status"))["scanner"] != "scanning") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stopping must end the scan and still exit with status 0.
    EXPECT_EQ(agent_->stop(), 0);
    scanning.join();
    // The cancelled scan is answered as USER_CANCEL before the process goes away.
    EXPECT_EQ(scan["statusText"], "USER_CANCEL") << scan.dump();
    if (!scanner.socket.empty()) ::unlink(scanner.socket.c_str());
}

TEST_F(AgentTest, ConcurrentChecksGiveTheSerialAnswers) {
    // The reference answers come from serial checks of four live images before any concurrency.
    const std::vector<std::string> lives{"scanner/scan-1.pgm", "scanner/scan-2.pgm", "scanner/scan-3.pgm", "live-other.pgm"};
    std::vector<std::string> serial;
    for (const std::string& file : lives) serial.push_back(check({card(), {"layout", "", "3"}, live(file)}).dump());

    constexpr int kClients = 8;
    constexpr int kChecks = 50;
    std::atomic<int> next{0};
    std::vector<std::string> answers(kChecks);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            // The shared counter hands out each index from 0 to 49 exactly once across the eight
            // clients; index 5 uses lives[5 % 4], which is scan-2.pgm.
            for (int i = next++; i < kChecks; i = next++) {
                const std::string& file = lives[static_cast<std::size_t>(i) % lives.size()];
                answers[static_cast<std::size_t>(i)] =
                    jsonOf(exchange(port(), formRequest(port(), {card(), {"layout", "", "3"}, live(file)}))).dump();
            }
        });
    }
    for (std::thread& client : clients) client.join();
    // Compares the dumped JSON whole, so scores, statuses and previews must all equal the serial
    // answer for the same file.
    for (int i = 0; i < kChecks; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i) % lives.size()]) << i;
}

// A start that must fail: the command-line arguments and a piece of the expected message.
struct StartRefusal {
    std::vector<std::string> arguments;
    const char* message;
};

TEST(AgentStart, RefusesToListenBeyondLoopbackOrToAllowWildcards) {
    const StartRefusal cases[] = {
        {{"--listen", "0.0.0.0:8731"}, "loopback"},
        {{"--listen", "192.168.1.10:8731"}, "loopback"},
        {{"--listen", "[::]:8731"}, "loopback"},
        {{"--listen", "example.com:8731"}, "not a numeric address"},
        {{"--listen", "127.0.0.1:99999"}, "port"},
        {{"--allow-origin", "*"}, "not an origin"},
        {{"--allow-origin", "https://counter.example/path"}, "without path"},
        {{"--bind", "127.0.0.1:1"}, "unknown option"},
    };
    for (const StartRefusal& refusal : cases) {
        // Through `kestrom serve`, which hands its arguments to the agent.
        std::string command;
        // Each part goes in single quotes, so paths with spaces stay one argument.
        for (const std::string& part : windowsAgent() ? windowsCommand("kestrom.exe") : std::vector<std::string>{FCC_KESTROM_TOOL})
            command += "'" + part + "' ";
        command += "serve";
        for (const std::string& arg : refusal.arguments) command += " '" + arg + "'";
        // 2>&1 makes messages on standard error readable along with standard output.
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        const int status = ::pclose(pipe);
        // Every refusal must exit with status 2 and name the problem in its message.
        EXPECT_EQ(WEXITSTATUS(status), 2) << command;
        EXPECT_NE(output.find(refusal.message), std::string::npos) << command << ": " << output;
    }
}

}  // namespace
