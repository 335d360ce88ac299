// The environment and process id in tests, on POSIX and Windows alike.
#pragma once

#if defined(_WIN32)
#include <process.h>
#include <stdlib.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace test_env {

inline void set(const char *name, const char *value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void unset(const char *name) {
#if defined(_WIN32)
    _putenv_s(name, ""); // an empty value removes the variable
#else
    ::unsetenv(name);
#endif
}

inline long processId() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// A reusable barrier for a fixed number of threads. (libstdc++ 12's
// std::latch and std::barrier hang with the MinGW thread model.)
class Barrier {
public:
    explicit Barrier(std::ptrdiff_t count) : count_(count) {}

    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        const unsigned long generation = generation_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++generation_;
            all_.notify_all();
            return;
        }
        all_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    const std::ptrdiff_t count_;
    std::ptrdiff_t arrived_ = 0;
    unsigned long generation_ = 0;
};

} // namespace test_env
