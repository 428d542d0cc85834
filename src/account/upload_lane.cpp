#include "account/upload_lane.h"

#include <system_error>
#include <thread>

namespace pelka {

std::shared_future<void> UploadLane::submit(Job job) {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    std::unique_lock lk(st_->m);
    if (st_->running) {
        if (!st_->waiting) st_->waiting.emplace();
        st_->waiting->job = std::move(job);  // an older waiting list is dropped
        st_->waiting->done.push_back(std::move(promise));
        return future;
    }
    st_->running = true;
    Pending first;
    first.job = std::move(job);
    first.done.push_back(std::move(promise));
    lk.unlock();
    try {
        std::thread([st = st_, p = std::move(first)]() mutable { run(st, std::move(p)); }).detach();
    } catch (const std::system_error&) {
        // No thread for it: the uploads are dropped like any failed one (their
        // futures become ready), and the lane stays usable.
        std::lock_guard relock(st_->m);
        st_->running = false;
        st_->waiting.reset();
        st_->idle_cv.notify_all();
        return future;
    }
    return future;
}

void UploadLane::run(std::shared_ptr<State> st, Pending current) {
    for (;;) {
        if (current.job) current.job();
        for (auto& p : current.done) p.set_value();
        std::lock_guard lk(st->m);
        if (!st->waiting) {
            st->running = false;
            st->idle_cv.notify_all();
            return;
        }
        current = std::move(*st->waiting);
        st->waiting.reset();
    }
}

void UploadLane::wait_idle() {
    std::unique_lock lk(st_->m);
    st_->idle_cv.wait(lk, [this] { return !st_->running && !st_->waiting; });
}

UploadLane& dictionary_uploads() {
    // Never destroyed: a detached upload may still finish while the process ends.
    static UploadLane* lane = new UploadLane;
    return *lane;
}

UploadLane& snippet_uploads() {
    static UploadLane* lane = new UploadLane;
    return *lane;
}

}  // namespace pelka
