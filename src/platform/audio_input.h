// Audio capture devices and input streams.
// Linux: PulseAudio (threaded main loop). Devices are the sources that are not
// monitors, named by their description; the default device is the server's default
// source; a source of 16-bit samples reports I16, every other one F32 (the server
// converts).
// Thread safety: every call may come from any thread. The callbacks of a stream run
// on the audio layer's own thread; once the stream object is destroyed (released)
// no callback of it runs any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/state.h"

namespace pelka::platform {

struct InputDevice {
    std::string id;                   // the audio layer's own handle
    std::optional<std::string> name;  // none when the name cannot be read
};

struct InputFormat {
    uint32_t channels = 1;
    uint32_t sample_rate = 48000;
    SampleFormat sample_format = SampleFormat::F32;
};

// The stream always uses the system's default buffer size.
struct StreamConfig {
    uint16_t channels = 1;
    uint32_t sample_rate = 48000;
};

// One buffer of interleaved samples; `data` points at `count` samples of `format`.
struct SampleBuffer {
    SampleFormat format;
    const void* data;
    size_t count;
};

using DataCallback = std::function<void(const SampleBuffer&)>;
using ErrorCallback = std::function<void(const std::string& error)>;

class InputStream {
  public:
    // Destroying the stream releases it: the capture stops and no callback runs after.
    virtual ~InputStream() = default;
    virtual Result<void> start() = 0;
};

class AudioInput {
  public:
    virtual ~AudioInput() = default;
    // In the audio layer's order.
    virtual Result<std::vector<InputDevice>> input_devices() = 0;
    virtual std::optional<InputDevice> default_input_device() = 0;
    virtual Result<InputFormat> default_input_format(const InputDevice& device) = 0;
    // `format` is the sample type the data callback receives.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                                    const StreamConfig& config,
                                                                    SampleFormat format,
                                                                    DataCallback on_data,
                                                                    ErrorCallback on_error) = 0;
};

// "I16", "F32", ... : the words messages show for a sample type.
inline const char* sample_format_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::I64:
            return "I64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::U32:
            return "U32";
        case SampleFormat::U64:
            return "U64";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
    }
    return "?";
}

}  // namespace pelka::platform
