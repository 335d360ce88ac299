// The agent's endpoints and its rules for who may call them. The HTTP
// server hands every request here twice: its head first (admit), which may
// refuse it before the body is read, then the whole request (handle).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "card_check.h"
#include "http_types.h"
#include "request_policy.h"
#include "scan_store.h"
#include "scanner.h"

namespace fcc::agent {

inline constexpr std::size_t kMaxCardScanBytes = 32u << 20;  // a card scan file
inline constexpr std::size_t kMaxLiveImageBytes = 1u << 20;  // a live image file
inline constexpr std::size_t kMaxCheckBody = kMaxCardScanBytes + (1u << 20);
inline constexpr std::size_t kMaxJsonBody = 16u << 10;
inline constexpr int32_t kDefaultScanTimeoutMs = 5000;
inline constexpr int32_t kMaxScanTimeoutMs = 60000;

// The page's files by their URL path ("/", "/app.js", ...).
struct WebFile {
    std::string contentType;
    std::string content;
};
using WebFiles = std::map<std::string, WebFile>;

struct Admission {
    std::optional<HttpResponse> refusal;  // answer now, read no body
    std::size_t bodyLimit = 0;            // else: read at most this much
};

class Agent {
public:
    Agent(RequestPolicy policy, WebFiles page);

    Admission admit(const HttpRequest& head) const;
    HttpResponse handle(const HttpRequest& request);
    // Adds the CORS and protective headers every answer carries.
    void finish(const HttpRequest& request, HttpResponse& response) const;
    // On the way out: a running scan ends now instead of at its time-out.
    void cancelScan() { scanner_.cancelScan(); }

private:
    HttpResponse status();
    HttpResponse openDevice(const HttpRequest& request);
    HttpResponse closeDevice(const HttpRequest& request);
    HttpResponse scan(const HttpRequest& request);
    HttpResponse check(const HttpRequest& request);

    RequestPolicy policy_;
    WebFiles page_;
    Scanner scanner_;
    ScanStore scans_;
};

}  // namespace fcc::agent
