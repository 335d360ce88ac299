/*
 * Runs the agent on POSIX until SIGINT or SIGTERM arrives. The main thread waits in sigwait, then
 * leaves the scope, and destroying the RunningAgent stops the server.
 */
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <system_error>

#include "run_agent.h"

namespace fcc::agent {

bool serviceModeAvailable() { return false; }

int runAgent(const AgentOptions& options) {
    // Signals are taken by sigwait below, never by the server's threads.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before RunningAgent starts any thread, so the server's threads inherit the mask.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A write to a closed connection then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    try {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        const RunningAgent running(options, exe);
        int signal = 0;
        sigwait(&stop, &signal);
        std::fprintf(stderr, "kestrom-agent: stopping\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrom serve: %s\n", e.what());
        return 2;
    }
    return 0;
}

}  // namespace fcc::agent
