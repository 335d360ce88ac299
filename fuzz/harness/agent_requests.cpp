// The agent's request handling without sockets: the bytes a client sends are
// scanned for a head, the head parsed strictly, the Host and Origin headers
// put to the request policy, and the body read as the endpoints read it (a
// multipart form or JSON). Every refusal must be one of ours.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "harness.h"
#include "http_parser.h"
#include "listen_address.h"
#include "multipart.h"
#include "request_policy.h"

namespace fcc::fuzz {

namespace {

// Every contractBroken report from this target carries this name.
constexpr std::string_view kTarget = "fuzz_agent_requests";

const agent::RequestPolicy& policy() {
    static const agent::RequestPolicy instance(agent::parseListenAddress("127.0.0.1:8765"),
                                               {"https://counter.example"});
    return instance;
}

// A multipart parse is tried only when a content-type header is present. A MultipartError counts
// as a proper refusal. Too many parts, or a part whose bytes do not point into the body, breaks
// the contract.
void readBody(const agent::ParsedHead& parsed, std::string_view body) {
    if (const auto type = parsed.request.header("content-type")) {
        try {
            const std::string boundary = agent::formBoundary(*type);
            const auto parts = agent::parseForm(body, boundary);
            if (parts.size() > agent::kMaxFormParts) contractBroken(kTarget, "more form parts than allowed");
            for (const auto& part : parts) {
                // An empty part is exempt because its data pointer need not point into the body.
                const bool inside = part.data.empty() || (part.data.data() >= body.data() &&
                                                          part.data.data() + part.data.size() <= body.data() + body.size());
                if (!inside) contractBroken(kTarget, "a form part lies outside the body");
            }
        } catch (const agent::MultipartError&) {
        }
    }
    // With exceptions off, a failed parse returns a discarded value; the strict accept check must
    // then refuse the same text.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() && nlohmann::json::accept(body)) contractBroken(kTarget, "a JSON body both refused and accepted");
}

}  // namespace

// The head is scanned, then parsed, then checked against the policy, and then the body is read;
// any HttpError ends the input once its status is checked.
void fuzzAgentRequests(Input input) {
    const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
    agent::HeadScan scan;
    try {
        scan = agent::scanHead(bytes);
    } catch (const agent::HttpError& e) {
        if (e.status() < 400 || e.status() > 505) contractBroken(kTarget, "head refused with a status outside 400..505");
        return;
    }
    // A head that has not been received in full ends the input without further checks.
    if (scan.state != agent::HeadState::Complete) return;
    // The substr calls below rely on the skipped bytes plus the head fitting inside the received
    // bytes.
    if (scan.skipped + scan.length > bytes.size()) contractBroken(kTarget, "head beyond the bytes received");
    agent::ParsedHead parsed;
    try {
        parsed = agent::parseHead(bytes.substr(scan.skipped, scan.length));
    } catch (const agent::HttpError& e) {
        if (e.status() < 400 || e.status() > 505) contractBroken(kTarget, "head refused with a status outside 400..505");
        return;
    }
    const std::string& path = parsed.request.path;
    if (path.find('\0') != std::string::npos) contractBroken(kTarget, "a path with a NUL was accepted");
    // The echoed path may run at most three characters past kEchoedPathLength.
    if (agent::echoedPath(path).size() > agent::kEchoedPathLength + 3) contractBroken(kTarget, "echoed path too long");
    (void)policy().hostAllowed(parsed.request.header("host"));
    // Origin is checked only when the header is present; both policy results are ignored, so only
    // a crash or a sanitizer fault shows here.
    if (const auto origin = parsed.request.header("origin")) (void)policy().originAllowed(*origin);
    const std::string_view rest = bytes.substr(scan.skipped + scan.length);
    // The body is cut to contentLength, or to what arrived if less; for example, with 10 bytes
    // left and contentLength 50, all 10 bytes are read.
    readBody(parsed, rest.substr(0, std::min<std::size_t>(rest.size(), parsed.contentLength)));
}

}  // namespace fcc::fuzz
