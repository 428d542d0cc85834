// The end of the program (the tray's "Konec", SIGINT/SIGTERM, a relaunch after an
// update), which must come at once whatever still runs: queued and running tasks,
// requests waiting on a server that does not answer, dictation sessions, uploads.
// Nothing is waited for except the data-file writes that have already started;
// the threads still running are not joined, and no destructor runs under them:
// ending the process ends them.
//
// Thread safety: call from one thread, once; what it stops may run anywhere.
#pragma once

#include <chrono>

namespace pelka {

// How long the end waits for data-file writes already under way (a write takes
// milliseconds; one that waits on something else is cut, and its temporary file
// keeps the file whole).
inline constexpr std::chrono::milliseconds kEndWriteWait{1000};

// Brings the process to a stop before it ends or becomes another program: no
// data-file write starts any more, the started ones are waited for (at most
// `write_wait`), then every transfer in flight is aborted.
void stop_for_end(std::chrono::milliseconds write_wait = kEndWriteWait);

// stop_for_end, then the process ends with `code` at once.
[[noreturn]] void end_process(int code, std::chrono::milliseconds write_wait = kEndWriteWait);

}  // namespace pelka
