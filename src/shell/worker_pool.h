// A fixed set of worker threads for the commands that run as tasks, so a slow
// task never holds the UI thread. Thread safety: submit from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelka::shell {

inline constexpr unsigned kDefaultWorkers = 4;

class WorkerPool {
  public:
    explicit WorkerPool(unsigned workers = kDefaultWorkers);
    // Runs what was queued, then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    // Whether every queued and running job has finished within `limit`.
    bool wait_idle(std::chrono::milliseconds limit);

  private:
    void work();

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::condition_variable idle_cv_;
    size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pelka::shell
