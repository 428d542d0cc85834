/*
 * Runs submitted jobs on a fixed set of threads that take them from one queue in submission order.
 * One mutex guards the queue, the running count and the stop flag.
 */
#include "shell/worker_pool.h"

namespace pelka::shell {

WorkerPool::WorkerPool(unsigned workers) {
    // Zero workers still gives one thread.
    for (unsigned i = 0; i < (workers ? workers : 1); ++i)
        threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lk(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lk(m_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void WorkerPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lk(m_);
            cv_.wait(lk, [&] { return stopping_ || !jobs_.empty(); });
            // A worker exits only when stopping and the queue is empty, so queued jobs still run
            // before destruction ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Counted under the same lock as the pop, so wait_idle never sees an empty queue while
            // a taken job is unfinished.
            ++running_;
        }
        job();
        {
            std::lock_guard lk(m_);
            --running_;
        }
        idle_cv_.notify_all();
    }
}

bool WorkerPool::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    return idle_cv_.wait_for(lk, limit, [&] { return running_ == 0 && jobs_.empty(); });
}

}  // namespace pelka::shell
