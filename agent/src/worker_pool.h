// Threads that answer requests once their body has arrived. A pool has a
// fixed number of threads and a bounded queue: a job that finds the queue
// full is not taken (the server answers 503 with Retry-After).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fcc::agent {

class WorkerPool {
public:
    WorkerPool(std::size_t threads, std::size_t maxWaiting);
    // Runs the jobs still queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False (and job not taken) when maxWaiting jobs wait already.
    bool submit(std::function<void()> job);

private:
    void run();

    const std::size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace fcc::agent
