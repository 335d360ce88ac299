/*
 * Serves the agent's endpoints in two steps. admit looks at a request head alone and either gives
 * a finished JSON refusal or says how many body bytes to read and what kind of work follows.
 * handle then answers the whole request: page files are served directly, and API paths go to the
 * scanner, the store of recent scans or the card check. Argument errors thrown inside the handlers
 * become 400 answers that carry the exception's message, and finish adds the shared headers to any
 * answer afterwards. The scanner and the scan store are state shared by all requests, and a scan's
 * id is accepted later by a check.
 */
#include "agent.h"

#include <kestrom.h>

#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "cardcheck/card_check.h"
#include "http_parser.h"
#include "multipart.h"
#include "png_data_url.h"
#include "status_text.h"

namespace fcc::agent {

using json = nlohmann::ordered_json;

namespace {

// Passed with kScansKept to scans_; the unknown-scan message in check quotes both values, so the
// three must change together.
constexpr auto kScanLifetime = std::chrono::minutes(5);
constexpr std::size_t kScansKept = 4;
// Reported by the status endpoint.
constexpr const char* kVersion = "1.0.0";

// Page files are matched through page_, not through kRoutes.
enum class Route { Page, Status, Open, Close, Scan, Check };

struct RouteEntry {
    const char* path;
    const char* method;
    Route route;
    std::size_t bodyLimit;
};

// One row per API path, with the method it serves and the largest body admit lets through. The
// status row's limit of 0 means a GET carrying even one declared byte gets 413. handle dispatches
// by path on its own, so a new route needs a row here and a branch there.
constexpr RouteEntry kRoutes[] = {
    {"/v1/status", "GET", Route::Status, 0},
    {"/v1/device/open", "POST", Route::Open, kMaxJsonBody},
    {"/v1/device/close", "POST", Route::Close, kMaxJsonBody},
    {"/v1/scan", "POST", Route::Scan, kMaxJsonBody},
    {"/v1/check", "POST", Route::Check, kMaxCheckBody},
};

// ordered_json keeps fields in insertion order, and dump(-1) writes them on one line without
// indentation.
HttpResponse jsonResponse(int status, const json& body) {
    HttpResponse response;
    response.status = status;
    // Messages may quote what the client sent: bytes that are not UTF-8 are replaced.
    response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return response;
}

HttpResponse error(int status, const std::string& message) { return jsonResponse(status, json{{"error", message}}); }

// The methods a path serves ("GET, HEAD" or "POST"); empty for no such path.
std::string allowedMethods(const std::string& path, bool pagePath) {
    if (pagePath) return "GET, HEAD";
    for (const RouteEntry& entry : kRoutes)
        if (path == entry.path) return std::string(entry.method) == "GET" ? "GET, HEAD" : entry.method;
    return {};
}

bool serves(const std::string& allowed, const std::string& method) {
    // Either an exact match, or GET or HEAD against the combined list: "HEAD" is served by "GET,
    // HEAD", but "GET" is not served by "POST".
    return allowed == method || (allowed == "GET, HEAD" && (method == "GET" || method == "HEAD"));
}

HttpResponse notAllowed(const std::string& method, const std::string& allowed) {
    // The method is client text, so it is shortened by echoedPath before being quoted; the Allow
    // header lists what would have been served.
    HttpResponse refusal = error(405, echoedPath(method) + " is not allowed here (only " + allowed + ")");
    refusal.headers.emplace_back("Allow", allowed);
    return refusal;
}

// Pairs a bridge status code with its text from statusText.
json bridgeStatus(int32_t status) {
    std::string unknown;
    return json{{"status", status}, {"statusText", kestrom::statusText(status, unknown)}};
}

// A JSON body of only the fields named; an empty body is an empty object.
json jsonBody(const HttpRequest& request, std::initializer_list<const char*> fields) {
    // An empty body is allowed, so a POST with no body runs with every field at its default.
    if (request.body.empty()) return json::object();
    const std::string type(request.header("content-type").value_or(""));
    // rfind at position 0 is a prefix test, so "application/json; charset=utf-8" is accepted too.
    if (type.rfind("application/json", 0) != 0)
        throw std::invalid_argument("the body must be JSON (Content-Type: application/json)");
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing a parse
    // error.
    json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded()) throw std::invalid_argument("the body is not valid JSON");
    if (!body.is_object()) throw std::invalid_argument("the body must be a JSON object");
    // Every key must be in the list, so closeDevice, which passes an empty list, refuses any field
    // at all.
    for (const auto& item : body.items()) {
        if (std::find_if(fields.begin(), fields.end(), [&](const char* f) { return item.key() == f; }) == fields.end())
            throw std::invalid_argument("unknown field '" + item.key() + "'");
    }
    return body;
}

// An absent field gives the fallback. A present one must be an integer in JSON: 2.0 or "2" is
// refused with 400.
int64_t integerField(const json& body, const char* name, int64_t fallback) {
    if (!body.contains(name)) return fallback;
    const json& value = body.at(name);
    if (!value.is_number_integer()) throw std::invalid_argument(std::string("'") + name + "' must be a whole number");
    return value.get<int64_t>();
}

// The first part with this name; later parts of the same name are never looked at.
const FormPart* field(const std::vector<FormPart>& parts, std::string_view name) {
    for (const FormPart& part : parts)
        if (part.name == name) return &part;
    return nullptr;
}

// A view over the same bytes, valid only while data lives.
std::span<const uint8_t> bytesOf(std::string_view data) {
    return {reinterpret_cast<const uint8_t*>(data.data()), data.size()};
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

Agent::Agent(RequestPolicy policy, WebFiles page)
    : policy_(std::move(policy)), page_(std::move(page)), scans_(kScansKept, kScanLifetime) {}

// Checks run in this order: Host, Origin, chunked transfer, Content-Length, then path and method.
// A refusal carries a body limit of 0, so nothing of its body is read.
Admission Agent::admit(const HttpRequest& head) const {
    if (!policy_.hostAllowed(head.header("host")))
        return {error(403, "the Host header must name this agent (127.0.0.1, localhost or [::1] with its port)"), 0};
    const auto origin = head.header("origin");
    if (origin && !policy_.originAllowed(*origin))
        return {error(403, "origin " + echoedPath(*origin) + " is not allowed (start the agent with --allow-origin)"), 0};
    // Only a declared Content-Length lets the size be checked against the limit before any body
    // byte is read.
    if (head.header("transfer-encoding"))
        return {error(411, "send the body with a Content-Length, not in chunks"), 0};

    std::size_t length = 0;
    if (const auto text = head.header("content-length")) {
        // The whole value must parse: "12abc" fails the end check, and a number too large for
        // size_t fails with an error code, so both give 400.
        const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), length);
        if (failure != std::errc() || end != text->data() + text->size())
            return {error(400, "bad Content-Length"), 0};
    }

    const bool pagePath = page_.count(head.path) != 0;
    const std::string allowed = allowedMethods(head.path, pagePath);
    // A preflight needs both Origin and Access-Control-Request-Method. If an Origin is present it
    // has already passed originAllowed above.
    if (head.method == "OPTIONS") {
        const auto requested = head.header("access-control-request-method");
        if (!origin || !requested) return {error(400, "not a CORS preflight request"), 0};
        if (length > 0) return {error(413, "a preflight request has no body"), 0};
        if (allowed.empty()) return {error(404, "no such endpoint: " + echoedPath(head.path)), 0};
        if (!serves(allowed, std::string(*requested))) return {notAllowed(std::string(*requested), allowed), 0};
        HttpResponse preflight;
        preflight.status = 204;
        preflight.contentType.clear();
        // The allowed methods are the same for every path; the requested method was already
        // checked against this path.
        preflight.headers = {{"Access-Control-Allow-Methods", "GET, POST"},
                             {"Access-Control-Allow-Headers", "Content-Type"},
                             {"Access-Control-Max-Age", "600"}};
        // A public page asking for the loopback interface (private network access).
        if (head.header("access-control-request-private-network"))
            preflight.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
        return {std::move(preflight), 0};
    }

    if (allowed.empty()) return {error(404, "no such endpoint: " + echoedPath(head.path)), 0};
    if (!serves(allowed, head.method)) return {notAllowed(head.method, allowed), 0};
    // Only API paths find a row here. A page path keeps limit 0 and Quick work, so a page request
    // declaring a body gets 413.
    std::size_t limit = 0;
    Work work = Work::Quick;
    for (const RouteEntry& entry : kRoutes) {
        if (head.path != entry.path) continue;
        limit = entry.bodyLimit;
        if (entry.route == Route::Check) work = Work::Check;
        if (entry.route == Route::Scan) work = Work::Scan;
    }
    // For example, POST /v1/scan declaring 20000 bytes is over kMaxJsonBody (16384), so it is
    // answered 413 before reading.
    if (length > limit)
        return {error(413, "the body of " + std::to_string(length) + " bytes is over this endpoint's limit of " +
                               std::to_string(limit) + " bytes"),
                0};
    return {std::nullopt, limit, work};
}

// Allow-Origin echoes the caller's origin only when the policy accepts it, and Vary tells caches
// that the answer depends on Origin. The other headers go on every answer, errors included.
void Agent::finish(const HttpRequest& request, HttpResponse& response) const {
    const auto origin = request.header("origin");
    if (origin && policy_.originAllowed(*origin)) {
        response.headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
        response.headers.emplace_back("Vary", "Origin");
    }
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'");
}

// Lets the code outside this file build answers in the same JSON error form.
HttpResponse errorAnswer(int status, const std::string& message) { return error(status, message); }

// Page files are looked up first. Method, body size and admission were settled in admit, so only
// the path is used here. Exceptions of types not caught below propagate to the caller.
HttpResponse Agent::handle(const HttpRequest& request, const std::atomic<bool>* clientGone) {
    if (const auto file = page_.find(request.path); file != page_.end()) {
        HttpResponse response;
        response.contentType = file->second.contentType;
        response.body = file->second.content;
        return response;
    }
    try {
        if (request.path == "/v1/status") return status();
        if (request.path == "/v1/device/open") return openDevice(request);
        if (request.path == "/v1/device/close") return closeDevice(request);
        if (request.path == "/v1/scan") return scan(request, clientGone);
        if (request.path == "/v1/check") return check(request, clientGone);
    } catch (const std::invalid_argument& e) {
        return error(400, e.what());
    } catch (const MultipartError& e) {
        return error(400, std::string("malformed multipart body: ") + e.what());
    } catch (const imageio::ImageError& e) {
        return error(400, e.what());
    } catch (const std::out_of_range& e) {
        return error(400, e.what());
    }
    // No page file and no API path matched.
    return error(404, "no such endpoint: " + echoedPath(request.path));
}

HttpResponse Agent::status() {
    return jsonResponse(200, json{{"agent", "kestrom-agent"}, {"version", kVersion},
                                  {"scanner", std::string(stateName(scanner_.state()))}});
}

HttpResponse Agent::openDevice(const HttpRequest& request) {
    const json body = jsonBody(request, {"device"});
    // Without a "device" field the automatic choice is used.
    const int64_t device = integerField(body, "device", NBIO_DEVICE_AUTO);
    // The error message quotes the numeric values of these three constants, so it must stay in
    // step with them.
    if (device != NBIO_DEVICE_AUTO && device != NBIO_DEVICE_READER && device != NBIO_DEVICE_SIMULATED)
        throw std::invalid_argument("'device' must be 255 (automatic), 4 (reader) or 2 (simulated scanner)");
    // An empty result means the scanner refused because a scan is running.
    const auto status = scanner_.open(static_cast<nbio_device_id_t>(device));
    if (!status) return error(409, "a scan is running");
    json answer = bridgeStatus(*status);
    answer["scanner"] = stateName(scanner_.state());
    return jsonResponse(200, answer);
}

HttpResponse Agent::closeDevice(const HttpRequest& request) {
    // Called only for its checks: the body must be empty or {}.
    jsonBody(request, {});
    const auto status = scanner_.close();
    if (!status) return error(409, "a scan is running");
    json answer = bridgeStatus(*status);
    answer["scanner"] = stateName(scanner_.state());
    return jsonResponse(200, answer);
}

HttpResponse Agent::scan(const HttpRequest& request, const std::atomic<bool>* clientGone) {
    const json body = jsonBody(request, {"timeout"});
    // Defaults to 5000 ms, and the range is 1 to 60000: 0 or 60001 gives 400. Because of the
    // range, the cast to int32_t below cannot overflow.
    const int64_t timeout = integerField(body, "timeout", kDefaultScanTimeoutMs);
    if (timeout < 1 || timeout > kMaxScanTimeoutMs)
        throw std::invalid_argument("'timeout' must be from 1 to " + std::to_string(kMaxScanTimeoutMs) + " ms");
    auto outcome = scanner_.scan(static_cast<int32_t>(timeout), clientGone);
    if (!outcome) return error(409, "another scan is running");
    json answer = bridgeStatus(outcome->status);
    // Nobody is left to check it: the image is not kept.
    const bool abandoned = clientGone != nullptr && clientGone->load();
    // Only a successful scan whose client is still there produces an image. The PNG is encoded
    // from the pixels before they are moved into the store, so these two lines must keep their
    // order.
    if (outcome->status == KESTROM_SUCCESS && !abandoned) {
        answer["image"] = pngDataUrl(KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT, outcome->pixels);
        answer["scanId"] = scans_.add(std::move(outcome->pixels));
    }
    return jsonResponse(200, answer);
}

HttpResponse Agent::check(const HttpRequest& request, const std::atomic<bool>* clientGone) {
    // A bad boundary or body makes parseForm throw MultipartError, which handle turns into 400.
    const std::string boundary = formBoundary(request.header("content-type").value_or(""));
    const std::vector<FormPart> parts = parseForm(request.body, boundary);
    for (const FormPart& part : parts)
        if (part.name != "card" && part.name != "layout" && part.name != "live" && part.name != "scan")
            throw std::invalid_argument("unknown field '" + part.name + "' (the check takes card, layout, live or scan)");

    const FormPart* card = field(parts, "card");
    // A card part with no bytes counts as missing.
    if (card == nullptr || card->data.empty()) throw std::invalid_argument("field 'card' (the card scan file) is missing");
    // An oversized card gets 413 here, while the other field errors are thrown and become 400.
    if (card->data.size() > kMaxCardScanBytes)
        return error(413, "the card scan is over " + std::to_string(kMaxCardScanBytes) + " bytes");

    const FormPart* layoutField = field(parts, "layout");
    if (layoutField == nullptr) throw std::invalid_argument("field 'layout' (1 to 4) is missing");
    int32_t layout = 0;
    const std::string_view layoutText = layoutField->data;
    // The whole text must be a number from 1 to 4: " 2", "2x" and "5" are all refused.
    const auto [end, failure] = std::from_chars(layoutText.data(), layoutText.data() + layoutText.size(), layout);
    if (failure != std::errc() || end != layoutText.data() + layoutText.size() || layout < 1 || layout > 4)
        throw std::invalid_argument("'layout' must be 1, 2, 3 or 4");

    const FormPart* liveField = field(parts, "live");
    const FormPart* scanField = field(parts, "scan");
    // Exactly one of the two must be given: both or neither is refused.
    if ((liveField == nullptr) == (scanField == nullptr))
        throw std::invalid_argument("give the live image either as file field 'live' or as the id of a scan in 'scan'");
    imageio::GreyImage live;
    if (liveField != nullptr) {
        if (liveField->data.size() > kMaxLiveImageBytes)
            return error(413, "the live image is over " + std::to_string(kMaxLiveImageBytes) + " bytes");
        // A ".raw" file carries no header, so its size is fixed to the scanner's raster; any other
        // name is decoded by its content.
        const std::string name = liveField->fileName.value_or("live");
        std::optional<imageio::RasterSize> rawSize;
        if (endsWith(name, ".raw")) rawSize = imageio::RasterSize{KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT};
        // Any other size than 248 x 292 is refused from the file's header.
        live = imageio::decodeGreyImage(bytesOf(liveField->data), name, rawSize, cardcheck::liveImageLimits());
    } else {
        // The id is looked up in the store, and a found image is moved into live.
        auto pixels = scans_.find(std::string(scanField->data));
        if (!pixels) throw std::invalid_argument("unknown scan id (scans are kept for 5 minutes, the last 4 only)");
        live = imageio::GreyImage{KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT, std::move(*pixels)};
    }

    // Checked before the costly card check, so nothing is decoded for a client that has gone.
    if (clientGone != nullptr && clientGone->load()) return error(400, "the client went away");
    // checkCard throws ImageError for an unreadable card, and handle answers that with 400.
    const CheckOutcome outcome = checkCard(bytesOf(card->data), card->fileName.value_or("card"), layout, live);
    json answer = bridgeStatus(outcome.status);
    answer["score"] = outcome.score;
    // The answer holds the score in every case, but match is true only for a success status.
    answer["match"] = outcome.status == KESTROM_SUCCESS;
    answer["cardWindow"] = pngDataUrl(KESTROM_CARD_WINDOW_WIDTH, KESTROM_CARD_WINDOW_HEIGHT, outcome.cardWindow);
    return jsonResponse(200, answer);
}

}  // namespace fcc::agent
