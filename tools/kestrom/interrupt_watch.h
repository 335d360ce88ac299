// Ctrl-C while a command runs: the signal is taken by a thread of its own, so
// that the command can end its work properly instead of dying in the middle.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace fcc::kestromtool {

class InterruptWatch {
public:
    // From now on SIGINT and SIGTERM call onInterrupt, once, on the watch's
    // thread; a second one ends the program at once with exit status 2.
    // Construct it before any other thread starts, so that every thread
    // leaves the signals to the watch.
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return interrupted_.load(); }

private:
    void watch();

    std::function<void()> onInterrupt_;
    sigset_t previousMask_{};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace fcc::kestromtool
