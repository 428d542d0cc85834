// Every pause and time-out of the dictation road in one place. The defaults are
// the program's real values; tests replace them to run fast.
#pragma once

#include <chrono>

#include "dictation/insertion.h"

namespace pelka {

using std::chrono::milliseconds;

struct DictationTimings {
    // The audio thread's start acknowledgement.
    milliseconds ack_wait{2500};
    // How long the overlay shows an error before it hides ("saved" is read longer).
    milliseconds error_show{2800};
    milliseconds saved_show{4500};
    // The overlay is raised to the top again this often while a dictation runs.
    milliseconds overlay_raise{300};
    // Level events while a take is collected.
    milliseconds level_tick{60};
    // Correction learning: first look after the paste, the polling interval, how
    // long a text must stay unchanged, how long the field is watched at most, and
    // how long the learned message stays.
    milliseconds autolearn_first_read{900};
    milliseconds autolearn_poll{600};
    milliseconds autolearn_settle{1100};
    milliseconds autolearn_watch{30000};
    milliseconds autolearn_message{1700};
    // The test dictation's length.
    milliseconds test_length{4000};
    // The temporary streaming key: reuse limit and its request's time-outs.
    milliseconds ephemeral_key_ttl{240000};
    milliseconds ephemeral_connect_timeout{8000};
    milliseconds ephemeral_timeout{12000};
    // The spoken-command request.
    milliseconds command_connect_timeout{8000};
    milliseconds command_timeout{30000};
    // Pasting and copying the selection.
    InsertionTimings insertion;
};

// The process-wide timings every part of the dictation road reads.
const DictationTimings& dictation_timings();
// Replaces them (tests; call before any dictation runs).
void set_dictation_timings(DictationTimings t);

}  // namespace pelka
