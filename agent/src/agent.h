// The agent's endpoints and its rules for who may call them. The HTTP
// server hands every request here twice: its head first (admit), which may
// refuse it before the body is read, then the whole request (handle). HEAD
// is answered as GET is, without the body.
#pragma once

#include <atomic>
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

// How a request is answered once its body is in: at once, or as a check
// (decoding, limited in number at once), or as a scan (cancelled when its
// client goes away).
enum class Work { Quick, Check, Scan };

struct Admission {
    std::optional<HttpResponse> refusal;  // answer now, read no body
    std::size_t bodyLimit = 0;            // else: read at most this much
    Work work = Work::Quick;
};

// An answer in the agent's JSON form: {"error": message}.
HttpResponse errorAnswer(int status, const std::string& message);

class Agent {
public:
    Agent(RequestPolicy policy, WebFiles page);

    Admission admit(const HttpRequest& head) const;
    // clientGone, when given, is set once the client has closed its
    // connection: a scan then ends and is not kept, a check not started.
    HttpResponse handle(const HttpRequest& request, const std::atomic<bool>* clientGone = nullptr);
    // Adds the CORS and protective headers every answer carries.
    void finish(const HttpRequest& request, HttpResponse& response) const;
    // On the way out: a running scan ends now instead of at its time-out.
    void cancelScan() { scanner_.cancelScan(); }
    // The client of a running scan went away (its clientGone is set): the
    // scan ends now. Called again until the scan has ended, since a cancel
    // that comes just before the capture starts does not reach it.
    void abandonScan() { scanner_.cancelScan(); }

private:
    HttpResponse status();
    HttpResponse openDevice(const HttpRequest& request);
    HttpResponse closeDevice(const HttpRequest& request);
    HttpResponse scan(const HttpRequest& request, const std::atomic<bool>* clientGone);
    HttpResponse check(const HttpRequest& request, const std::atomic<bool>* clientGone);

    RequestPolicy policy_;
    WebFiles page_;
    Scanner scanner_;
    ScanStore scans_;
};

}  // namespace fcc::agent
