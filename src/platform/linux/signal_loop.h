// Stopping the program on SIGINT and SIGTERM. The signals are caught from the
// start and never held back in any thread: a signal blocked in the thread that
// starts a child stays blocked in that child (the offline engine, D-Bus
// helpers, the web processes), which then cannot be ended by it.
//
// Thread safety: everything here runs on the thread that turns the default
// GLib main context (the UI thread).
#pragma once

#include <functional>

namespace pelka::platform {

// Call first thing in main: clears any signal mask the program was started
// with and catches SIGINT and SIGTERM from now on. A stop that arrives before
// anyone listens is kept for the first listener.
void catch_stop_signals();

// `on_stop` runs on the default main context for each stop signal from now on;
// one that arrived earlier runs it at the loop's next turn. An empty function
// stops listening (a later signal is kept again).
void on_stop_signal(std::function<void()> on_stop);

// Runs a GLib main loop on the calling thread until SIGINT or SIGTERM arrives
// (also one that arrived before); answers the exit code 0.
int run_until_stop_signal();

}  // namespace pelka::platform
