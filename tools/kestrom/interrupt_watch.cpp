#include "interrupt_watch.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstdlib>

namespace fcc::kestromtool {

#if defined(_WIN32)
namespace {

// The console control handler takes no argument of ours: the one watch of
// the process is reached through this pointer (set while it lives).
std::atomic<InterruptWatch*> activeWatch{nullptr};

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    InterruptWatch* const watch = activeWatch.load();
    return watch != nullptr && watch->take() ? TRUE : FALSE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    activeWatch = this;
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(&onConsoleControl, FALSE);
    activeWatch = nullptr;
}

bool InterruptWatch::take() {
    if (interrupted_.exchange(true)) std::_Exit(2);  // asked twice: no waiting any longer
    onInterrupt_();
    return true;
}

#else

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

#endif

}  // namespace fcc::kestromtool
