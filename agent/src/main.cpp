// kestrom-agent: the card check and the scanner for browser pages, over HTTP
// on the loopback interface. `kestrom serve` starts it.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agent.h"
#include "http_server.h"
#include "listen_address.h"
#include "request_policy.h"
#include "web_files.h"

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

}  // namespace

int main(int argc, char** argv) {
    ListenAddress address{"127.0.0.1", kDefaultPort, false};
    std::vector<std::string> origins;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if ((arg == "--listen" || arg == "--allow-origin") && i + 1 < argc) {
                const std::string value = argv[++i];
                if (arg == "--listen") address = parseListenAddress(value);
                else origins.push_back(normaliseOrigin(value));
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

    // Signals are taken by sigwait below, never by the server's threads.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        WebFiles page = loadWebFiles(webFolder(exe));
        const int socket = listenOn(address);
        Agent agent(RequestPolicy(address, origins), std::move(page));
        HttpServer server(agent, socket);
        std::printf("kestrom-agent: listening on http://%s/\n", authority(address).c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
        std::fprintf(stderr, "kestrom-agent: stopping\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom serve: %s\n", e.what());
        return 2;
    }
    return 0;
}
