// Audio capture through PulseAudio (also PipeWire's pulse server), on a threaded
// main loop of its own. The stream callbacks run on that loop's thread.
#pragma once

#include <mutex>

#include "platform/audio_input.h"

struct pa_threaded_mainloop;
struct pa_context;

namespace pelka::platform::pulse {

class PulseAudioInput : public AudioInput {
  public:
    // Fragment size asked of the server, so buffers arrive about this often.
    static constexpr unsigned kFragmentMs = 20;
    // How long a query or a stream start may take before it counts as failed.
    static constexpr unsigned kReplyTimeoutMs = 3000;

    PulseAudioInput();
    ~PulseAudioInput() override;

    Result<std::vector<InputDevice>> input_devices() override;
    std::optional<InputDevice> default_input_device() override;
    Result<InputFormat> default_input_format(const InputDevice& device) override;
    Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                            const StreamConfig& config,
                                                            SampleFormat format,
                                                            DataCallback on_data,
                                                            ErrorCallback on_error) override;

  private:
    // Connects (again) when needed; call with the main loop locked.
    Result<void> ready_locked();

    std::mutex connect_m_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace pelka::platform::pulse
