// The microphone check of the settings page: two seconds on a stream of its own,
// answered as a short Czech report.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "base/result.h"
#include "core/state.h"
#include "dictation/audio_thread.h"
#include "platform/audio_input.h"

namespace pelka {

struct MicCheckTimings {
    std::chrono::milliseconds listen{2000};
};

// Shared by the check and its stream's data callback.
struct LevelMeter {
    std::atomic<size_t> count{0};
    std::mutex mutex;
    float peak = 0.0f;
};

constexpr float kMicPeakThreshold = 0.002f;

// Counts every sample of the buffer (all channels) and raises the peak level.
void level_meter_callback(LevelMeter& meter, const platform::SampleBuffer& buffer);

std::string mic_check_task(platform::AudioInput& audio, const std::string& device_name,
                           const MicCheckTimings& timings = {}, const AudioReport& report = {});

// The command body: the configured device from Config, the task on a thread of its own.
Result<std::string> mic_check(const AppHandle& app, const MicCheckTimings& timings = {});

}  // namespace pelka
