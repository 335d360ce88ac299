// Running the agent until it is told to stop: the part of the program that
// differs between platforms (run_posix.cpp: SIGINT and SIGTERM;
// run_win32.cpp: the console's Ctrl-C and Ctrl-Break, or the service
// control manager).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "listen_address.h"

namespace fcc::agent {

class Agent;
class HttpServer;

struct AgentOptions {
    ListenAddress address{"127.0.0.1", kDefaultPort, false};
    std::vector<std::string> origins;
    bool service = false;  // started by the service control manager (Windows)
};

// Whether this platform has the service mode (--service).
bool serviceModeAvailable();

// Serves until stopped; the program's exit status (2 when it cannot start,
// the reason on standard error or in the service's log).
int runAgent(const AgentOptions& options);

// The agent serving on its socket: the page beside the program exe, the
// socket open, "listening on" printed, its log lines written to log.
// Destroying it stops the server (a running scan is cancelled, requests
// under way answer for a few seconds at most).
class RunningAgent {
public:
    RunningAgent(const AgentOptions& options, const std::filesystem::path& exe, std::FILE* log = stderr);
    ~RunningAgent();
    RunningAgent(const RunningAgent&) = delete;
    RunningAgent& operator=(const RunningAgent&) = delete;

private:
    std::unique_ptr<Agent> agent_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace fcc::agent
