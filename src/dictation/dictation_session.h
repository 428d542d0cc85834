// One dictation from the start acknowledgement to the text in the target
// window (or an error code in the overlay).
#pragma once

#include <optional>

#include "base/channel.h"
#include "core/config.h"
#include "core/state.h"
#include "dictation/recording_control.h"
#include "platform/foreground.h"

namespace pelka {

// True only when the audio thread says true within the acknowledgement wait.
bool wait_recording_started(Receiver<bool>& ack);

// The whole dictation. Blocking: the seam below runs it on a thread of its own.
void dictation_session(DictationStart start);

// Recognition, filter, spoken command or clean-up, dictionary, snippets, paste,
// history, timing line and correction learning. Blocking.
void dictation_pipeline(const AppHandle& app, const Config& cfg, const CaptureFormat& format,
                        Receiver<SampleBlock> samples, std::optional<platform::WindowId> target);

// Fills start_recording's seams: the session on a thread of its own per
// dictation, and the overlay watch.
void install_dictation_session();

}  // namespace pelka
