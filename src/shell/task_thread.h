// Where the task commands run: each on a thread of its own, started for it, so a
// task never waits for another one, however long that one waits on the network.
// The threads are not joined: a task owns copies of all it uses, and the
// program's end does not wait for them (core/process_end.h).
//
// Thread safety: call from any thread.
#pragma once

#include <functional>

namespace pelka::shell {

// Starts `job` on a new thread. When no thread can be started (the system is out
// of them), the job runs on the calling thread, so its call is still answered.
void run_on_own_thread(std::function<void()> job);

}  // namespace pelka::shell
