// kestrom-agent: the card check and the scanner for browser pages, over HTTP
// on the loopback interface. `kestrom serve` starts it.
#include <cstdio>
#include <optional>
#include <string>

#include "listen_address.h"
#include "request_policy.h"
#include "run_agent.h"
#include "socket.h"

using namespace fcc::agent;

namespace {

constexpr const char* kUsage =
    "usage: kestrom serve [--listen ADDR:PORT] [--allow-origin ORIGIN]...\n"
    "\n"
    "  Serves the card check, the scanner and the operator page over HTTP on the\n"
    "  loopback interface until stopped (Ctrl-C or SIGTERM).\n"
    "  --listen ADDR:PORT      127.0.0.1:8731 by default; only loopback addresses\n"
    "                          (127.0.0.0/8, [::1], localhost)\n"
    "  --allow-origin ORIGIN   a web page origin (e.g. https://counter.example)\n"
    "                          allowed to call the agent; may be repeated\n";

constexpr const char* kServiceUsage =
    "  --service               run as the Windows service the installer registers\n"
    "                          (its log: %ProgramData%\\fingerprint-card-check\\\n"
    "                          kestrom-agent.log)\n";

}  // namespace

int main(int argc, char** argv) {
    AgentOptions options;
    // The runtime is emplaced inside the try, so a failure to set it up exits with status 2 like a
    // bad argument. It is declared outside, so it lives on through runAgent.
    std::optional<net::NetworkRuntime> network;
    try {
        network.emplace();
        // Arguments are read left to right: a repeated --listen keeps the last one, and each
        // --allow-origin is appended. A bad value throws and ends the program with status 2.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                if (serviceModeAvailable()) std::fputs(kServiceUsage, stdout);
                return 0;
            }
            // Where service mode is unavailable, "--service" falls through to the unknown-option
            // message below.
            if (arg == "--service" && serviceModeAvailable()) {
                options.service = true;
                continue;
            }
            // An option that comes last, with no value after it, falls through to the error as
            // "missing value or unknown option".
            if ((arg == "--listen" || arg == "--allow-origin") && i + 1 < argc) {
                const std::string value = argv[++i];
                if (arg == "--listen") options.address = parseListenAddress(value);
                else options.origins.push_back(normaliseOrigin(value));
                continue;
            }
            std::fprintf(stderr, "kestrom serve: %s '%s' (try kestrom serve --help)\n",
                         arg.rfind("--", 0) == 0 ? "missing value or unknown option" : "unexpected argument", arg.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom serve: %s\n", e.what());
        return 2;
    }
    return runAgent(options);
}
