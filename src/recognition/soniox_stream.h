// The streaming recognition session: live samples of one dictation go to the
// streaming service over one WebSocket (TLS for wss://) while the user speaks;
// the running transcript and the input level go to the overlay; a broken
// connection is re-opened with back-off; after the end of input the session
// waits briefly for the last words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/config.h"
#include "core/state.h"
#include "recognition/settings.h"

namespace pelka {

// More failures than this without a successful connection in between end the session.
inline constexpr uint32_t kMaxStreamFailures = 6;
// Audio leaves in frames of this many bytes as soon as they fill.
inline constexpr size_t kStreamFrameBytes = 3840;

// Answers the transcript (possibly empty) or an "ASRCODE:{class}: ..." error.
// Every sample taken from `samples` is appended to `taken`, in order, before it
// is used; blocks still waiting in the channel when the session ends are dropped.
// Blocking: runs its own event loop on the calling thread.
Result<std::string> soniox_stream(const Config& cfg, const CaptureFormat& format,
                                  const AppHandle& app, Receiver<SampleBlock> samples,
                                  std::vector<int16_t>& taken,
                                  const RecognitionSettings& s = recognition_settings());

}  // namespace pelka
