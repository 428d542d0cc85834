// Wiring the dictation road into the running program, once at start-up.
#pragma once

namespace pelka {

namespace platform {
class FocusedText;
}

// Fills start_recording's seams (the session and the overlay watch) and gives
// the correction watcher its reader of the focused field (none: no watching).
// In builds with the test hooks (PELKA_TEST_HOOKS) the end-to-end tests point
// the recognition services at their stand-ins through PELKA_TEST_STREAM_URL and
// PELKA_TEST_GROQ_BASE; nothing else reads them, and only addresses on this
// machine (loopback) are taken.
void install_dictation(platform::FocusedText* focused_text);

}  // namespace pelka
