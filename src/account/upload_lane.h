// One lane per uploaded list: at most one upload of that list runs at a time,
// and while one runs only the newest waiting upload is kept, so the server never
// receives an older list after a newer one.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelka {

class UploadLane {
  public:
    using Job = std::function<void()>;

    // Runs `job` on a thread of its own when the lane is free; otherwise it waits
    // behind the running one, replacing any job that was already waiting. The
    // future becomes ready when the job has run, or when the job that replaced
    // it has run.
    std::shared_future<void> submit(Job job);

    // Blocks until no job runs or waits (for tests and for an orderly end).
    void wait_idle();

  private:
    struct Pending {
        Job job;
        std::vector<std::promise<void>> done;
    };
    // Shared with the worker thread, so a lane may go away while its worker
    // still releases the lock.
    struct State {
        std::mutex m;
        std::condition_variable idle_cv;
        bool running = false;
        std::optional<Pending> waiting;
    };
    static void run(std::shared_ptr<State> st, Pending first);

    std::shared_ptr<State> st_ = std::make_shared<State>();
};

// The lanes of the two lists; they live for the whole process.
UploadLane& dictionary_uploads();
UploadLane& snippet_uploads();

}  // namespace pelka
