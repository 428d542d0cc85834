// The program's main loop until the desktop shell takes it over: a GLib main
// loop that ends on SIGINT or SIGTERM.
#pragma once

namespace pelka::platform {

// Holds SIGINT and SIGTERM back in the calling thread and in every thread it
// starts afterwards; call first thing in main, so that a stop request during
// start-up waits for the loop and still ends the program cleanly.
void hold_stop_signals();

// Runs a GLib main loop on the calling thread until SIGINT or SIGTERM arrives
// (also one that arrived while it was held back); answers the exit code 0.
int run_until_stop_signal();

}  // namespace pelka::platform
