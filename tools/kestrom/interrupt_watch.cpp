#include "interrupt_watch.h"

#include <pthread.h>

#include <cstdlib>

namespace fcc::kestromtool {

namespace {

// SIGUSR1 only wakes the watch when it is to stop.
sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    return signals;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    const sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
    thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
    stopping_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
    // A signal that comes after the watch has stopped gets the program's
    // former handling.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptWatch::watch() {
    const sigset_t signals = watchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            if (stopping_) return;
            continue;
        }
        if (interrupted_.exchange(true)) std::_Exit(2);  // asked twice: no waiting any longer
        onInterrupt_();
    }
}

}  // namespace fcc::kestromtool
