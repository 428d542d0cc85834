// The audio thread: owns the microphone, opens a stream for each take and feeds the
// take's sample channel with 16-bit mono samples at the device's own rate.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/startup.h"
#include "core/state.h"
#include "platform/audio_input.h"

namespace pelka {

struct AudioTimings {
    // Pause before the second attempt to open a take's stream.
    std::chrono::milliseconds retry_pause{350};
};

// Where the audio code reports: the program's log and the standard error stream.
// Empty members go to append_log and to stderr.
struct AudioReport {
    std::function<void(std::string_view line)> log;
    std::function<void(std::string_view line)> error_line;
    void to_log(std::string_view line) const;
    void to_stderr(std::string_view line) const;
};

// The configured name, else (blank or unknown name) the default input device.
std::optional<platform::InputDevice> find_input_device(platform::AudioInput& audio,
                                                       std::string_view name);
// Readable names in the audio layer's order, each once; empty when nothing can be listed.
std::vector<std::string> list_input_device_names(platform::AudioInput& audio);

struct QueriedFormat {
    CaptureFormat format;
    platform::StreamConfig config;
};
// The device's default input format (an error when the audio layer cannot read it).
Result<QueriedFormat> query_input_format(platform::AudioInput& audio,
                                         const platform::InputDevice& device);
void refresh_capture_format(Guarded<CaptureFormat>& shared, platform::AudioInput& audio,
                            const std::optional<platform::InputDevice>& device,
                            const AudioReport& report);

// Shared by the audio thread and the capture callback of the current stream: the
// sending end of the take's sample channel, or nothing once the take has ended.
struct RecorderSlot {
    std::mutex mutex;
    std::optional<Sender<SampleBlock>> samples;
};

// Channel 0 of every frame as 16-bit samples, one block per buffer. Never waits:
// a slot that is busy elsewhere skips the buffer.
void capture_callback(RecorderSlot& slot, uint32_t channels, const platform::SampleBuffer& buffer);

// One sample of each accepted type as a signed 16-bit value.
int16_t sample_to_i16(int16_t s);
int16_t sample_to_i16(uint16_t s);
int16_t sample_to_i16(float s);

struct AudioThreadEnv {
    platform::AudioInput* audio = nullptr;
    AudioTimings timings;
    AudioReport report;
};

// Body of the audio thread. Sends one ready message once the capture format has
// been read, then serves commands until every sender of `commands` is gone.
void recording_thread(AudioThreadEnv env, std::string device_name,
                      std::shared_ptr<Guarded<CaptureFormat>> format,
                      Receiver<RecorderCommand> commands, Sender<AudioReady> ready);

// Start-up's seam: the audio thread, detached. An error only when the thread
// cannot be created.
Result<void> start_audio_thread(AudioThreadStart start, AudioThreadEnv env);

}  // namespace pelka
