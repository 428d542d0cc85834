// The start and the end of a dictation taken with the hotkey.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/channel.h"
#include "core/config.h"
#include "core/state.h"
#include "platform/foreground.h"

namespace pelka {

// Numbers the dictations; tasks that touch the overlay later leave it alone once
// the number has moved past their own.
extern std::atomic<uint64_t> SESSION_COUNTER;

// What one dictation begins with. The capture format is read only once the audio
// thread has acknowledged the start (`capture_format_after_ack`): the take may
// open a device whose format changed since the last one.
struct DictationStart {
    AppHandle app;
    Receiver<bool> ack;
    Config config;
    Receiver<SampleBlock> samples;
    std::optional<platform::WindowInfo> target;  // the window that receives the text
};

// The current capture format; call after the start acknowledgement has arrived.
CaptureFormat capture_format_after_ack(const PelkaState& state);

// What start_recording starts beside the take; each runs without being awaited.
// Empty members fall back as described.
struct RecordingTasks {
    // The overlay's keep-on-top watch for dictation number `session`; empty: none.
    std::function<void(const AppHandle&, uint64_t session)> overlay_watch;
    // The dictation session; empty: the take is received and dropped, and the busy
    // flag cleared when it ends, so the controller keeps working.
    std::function<void(DictationStart)> dictation_session;
};
// Set once at start-up, before the hotkey controller runs.
RecordingTasks& recording_tasks();

void start_recording(const AppHandle& app);
void stop_recording(const AppHandle& app);

}  // namespace pelka
