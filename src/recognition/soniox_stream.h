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

// What the session took from the sample channel, for the caller's fall-backs.
struct StreamTake {
    // Every sample taken from the channel, in order, whether or not it reached
    // the service: samples that waited while connecting or backing off included.
    std::vector<int16_t> samples;
    // The session saw the channel close and sent the end of the audio: the
    // service was given the take to its end. False when the session ended while
    // the take was still going on.
    bool input_ended = false;
    // The final text the service gave, kept also when the session answers an
    // error: those words were heard before the failure.
    std::string heard;
};

// Answers the transcript (possibly empty) or an "ASRCODE:{class}: ..." error.
// Every block taken from `samples` is appended to `take.samples` the moment it
// is taken, before it is used. The channel stays with the caller: blocks still
// waiting in it when the session ends (the user may still be speaking) are the
// caller's to read. Blocking: runs its own event loop on the calling thread.
Result<std::string> soniox_stream(const Config& cfg, const CaptureFormat& format,
                                  const AppHandle& app, Receiver<SampleBlock>& samples,
                                  StreamTake& take,
                                  const RecognitionSettings& s = recognition_settings());

}  // namespace pelka
