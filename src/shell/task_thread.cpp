#include "shell/task_thread.h"

#include <memory>
#include <system_error>
#include <thread>

#include "core/log.h"

namespace pelka::shell {

void run_on_own_thread(std::function<void()> job) {
    // Shared, so the job survives a thread that could not be started.
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    try {
        std::thread([shared] { (*shared)(); }).detach();
    } catch (const std::system_error& e) {
        append_log(std::string("tasks: no thread could be started (") + e.what() +
                   "); the task runs on the caller's thread");
        (*shared)();
    }
}

}  // namespace pelka::shell
