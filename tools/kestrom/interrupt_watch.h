// Ctrl-C while a command runs: the signal is taken by a thread of its own, so
// that the command can end its work properly instead of dying in the middle.
// On Windows Ctrl-C, Ctrl-Break and closing the console come through the
// console control handler, which the system calls on a thread of its own.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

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
#if defined(_WIN32)
public:
    // The console control handler's side: true when the event was taken.
    bool take();

private:
#else
    void watch();
    sigset_t previousMask_{};
#endif

    std::function<void()> onInterrupt_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace fcc::kestromtool
