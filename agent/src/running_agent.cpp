/*
 * Starts the agent. It loads the web pages from the folder webFolder derives from the executable
 * and listens on a copy of the configured address, whose port listenOn may fill in. It then builds
 * the agent and its HTTP server from that bound address and prints the URL.
 */
#include <cstdio>

#include "agent.h"
#include "http_server.h"
#include "request_policy.h"
#include "run_agent.h"
#include "socket.h"
#include "web_files.h"

namespace fcc::agent {

RunningAgent::RunningAgent(const AgentOptions& options, const std::filesystem::path& exe, std::FILE* log) {
    WebFiles page = loadWebFiles(webFolder(exe));
    ListenAddress address = options.address;
    const net::Socket socket = net::listenOn(address);
    agent_ = std::make_unique<Agent>(RequestPolicy(address, options.origins), std::move(page));
    server_ = std::make_unique<HttpServer>(*agent_, socket, log);
    std::printf("kestrom-agent: listening on http://%s/\n", authority(address).c_str());
    std::fflush(stdout);
}

RunningAgent::~RunningAgent() {
    // The server is destroyed first because it holds a reference to the agent.
    server_.reset();
    agent_.reset();
}

}  // namespace fcc::agent
