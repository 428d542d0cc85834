/*
 * Runs the recorder's audio thread. It first resolves the configured input device, falling back to
 * the default, and publishes its capture format into the shared guarded record. Then it serves
 * recorder commands in arrival order. A start command opens an input stream, with up to two
 * attempts. The stream's callback converts channel 0 of each buffer to 16-bit samples and sends
 * them through a per-take slot. Stop and device selection only end the current take. Ready is sent
 * after the first format refresh, whether or not a device was found.
 */
#include "dictation/audio_thread.h"

#include <cmath>
#include <iostream>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "base/text.h"

namespace pelka {

// Without an injected log function, lines go to append_log.
void AudioReport::to_log(std::string_view line) const {
    if (log)
        log(line);
    else
        append_log(line);
}

void AudioReport::to_stderr(std::string_view line) const {
    if (error_line)
        error_line(line);
    else
        std::cerr << line << '\n';
}

// A blank name goes straight to the default device. So does a name that matches no named device,
// or a failed device listing; the first exact match wins.
std::optional<platform::InputDevice> find_input_device(platform::AudioInput& audio,
                                                       std::string_view name) {
    if (!text::trim(name).empty()) {
        auto devices = audio.input_devices();
        if (devices) {
            for (auto& d : *devices)
                if (d.name && *d.name == name) return d;
        }
    }
    return audio.default_input_device();
}

// Nameless devices are skipped and duplicates are kept once, in first-seen order; a failed listing
// gives an empty list.
std::vector<std::string> list_input_device_names(platform::AudioInput& audio) {
    std::vector<std::string> names;
    auto devices = audio.input_devices();
    if (!devices) return names;
    for (auto& d : *devices) {
        if (!d.name) continue;
        bool seen = false;
        for (auto& n : names)
            if (n == *d.name) seen = true;
        if (!seen) names.push_back(*d.name);
    }
    return names;
}

Result<QueriedFormat> query_input_format(platform::AudioInput& audio,
                                         const platform::InputDevice& device) {
    auto f = audio.default_input_format(device);
    if (!f) return f.take_error();
    QueriedFormat q;
    q.format = CaptureFormat{f->channels, f->sample_rate, f->sample_format};
    // The stream config narrows the channel count to 16 bits, while CaptureFormat keeps the 32-bit
    // value.
    q.config = platform::StreamConfig{static_cast<uint16_t>(f->channels), f->sample_rate};
    return q;
}

// With no device or a failed format query, a line goes to stderr and the shared format keeps its
// previous value.
void refresh_capture_format(Guarded<CaptureFormat>& shared, platform::AudioInput& audio,
                            const std::optional<platform::InputDevice>& device,
                            const AudioReport& report) {
    std::optional<QueriedFormat> q;
    if (device) {
        auto r = query_input_format(audio, *device);
        if (r) q = *r;
    }
    if (!q) {
        report.to_stderr("Pelka: vstupní zařízení nedostupné");
        return;
    }
    std::lock_guard lk(shared.mutex);
    shared.value = q->format;
}

int16_t sample_to_i16(int16_t s) {
    return s;
}
int16_t sample_to_i16(uint16_t s) {
    // Moves the unsigned midpoint to zero: 0 becomes -32768, 32768 becomes 0 and 65535 becomes
    // 32767.
    return static_cast<int16_t>(static_cast<int32_t>(s) - 32768);
}
// NaN gives 0, and other values are clamped to [-1, 1] and scaled with truncation toward zero. So
// 0.5 gives 16383 and -1 gives -32767.
int16_t sample_to_i16(float s) {
    if (std::isnan(s)) return 0;
    float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
    return static_cast<int16_t>(c * 32767.0f);
}

namespace {

template <class T>
void send_channel0(RecorderSlot& slot, uint32_t channels, const platform::SampleBuffer& buffer) {
    // try_to_lock keeps the capture callback from ever waiting on the command thread. While
    // end_take holds the mutex, or once the take's sender is gone, the buffer is dropped.
    std::unique_lock lk(slot.mutex, std::try_to_lock);
    if (!lk.owns_lock() || !slot.samples) return;
    const T* in = static_cast<const T*>(buffer.data);
    // Samples are interleaved, so every step-th one from index 0 is channel 0. With 2 channels and
    // 5 samples, indices 0, 2 and 4 give 3 samples, which matches the reserve of (5 + 1) / 2.
    const size_t step = channels >= 2 ? channels : 1;
    SampleBlock block;
    block.reserve((buffer.count + step - 1) / step);
    for (size_t i = 0; i < buffer.count; i += step) block.push_back(sample_to_i16(in[i]));
    if (!block.empty()) (void)slot.samples->send(std::move(block));
}

// Only these three formats have converters in capture_callback; any other format fails the stream
// build with a message.
bool accepted(SampleFormat f) {
    return f == SampleFormat::I16 || f == SampleFormat::U16 || f == SampleFormat::F32;
}

}  // namespace

// Buffers in any other format are ignored.
void capture_callback(RecorderSlot& slot, uint32_t channels, const platform::SampleBuffer& buffer) {
    switch (buffer.format) {
        case SampleFormat::I16:
            return send_channel0<int16_t>(slot, channels, buffer);
        case SampleFormat::U16:
            return send_channel0<uint16_t>(slot, channels, buffer);
        case SampleFormat::F32:
            return send_channel0<float>(slot, channels, buffer);
        default:
            return;
    }
}

namespace {

class AudioThread {
  public:
    AudioThread(AudioThreadEnv env, std::string device_name,
                std::shared_ptr<Guarded<CaptureFormat>> format)
        : env_(std::move(env)), device_name_(std::move(device_name)), format_(std::move(format)) {}
    // Ends any open take, so the stream and its slot go with the thread object.
    ~AudioThread() { end_take(); }

    void refresh() {
        // Without an audio backend, a refresh only reports the missing device.
        if (!env_.audio) return env_.report.to_stderr("Pelka: vstupní zařízení nedostupné");
        auto device = find_input_device(*env_.audio, device_name_);
        refresh_capture_format(*format_, *env_.audio, device, env_.report);
    }

    // Every command ends the current take first, so at most one stream is open at a time.
    void handle(RecorderCommand& cmd) {
        if (std::holds_alternative<RecorderStop>(cmd)) {
            end_take();
        } else if (auto* sel = std::get_if<RecorderSelectDevice>(&cmd)) {
            end_take();
            // The new name is kept for later takes, and the refresh republishes the format for
            // that device.
            device_name_ = sel->name;
            refresh();
        } else if (auto* start = std::get_if<RecorderStart>(&cmd)) {
            end_take();
            open_take(std::move(start->samples), std::move(start->ack));
        }
    }

  private:
    // The slot is emptied before the stream goes, so no buffer reaches an ended take.
    void end_take() {
        if (slot_) {
            std::lock_guard lk(slot_->mutex);
            slot_->samples.reset();
        }
        slot_.reset();
        stream_.reset();
    }

    void open_take(Sender<SampleBlock> samples, Sender<bool> ack) {
        auto slot = std::make_shared<RecorderSlot>();
        slot->samples = std::move(samples);
        bool started = false;
        // At most two attempts, with the retry pause only before the second.
        for (int attempt = 1; attempt <= 2 && !started; ++attempt) {
            if (attempt == 2) std::this_thread::sleep_for(env_.timings.retry_pause);
            started = try_open(slot, attempt);
        }
        // The ack carries the outcome either way. On failure the slot's sender is dropped, so no
        // sample sender outlives the failed start.
        if (started) {
            slot_ = std::move(slot);
        } else {
            env_.report.to_log("audio: start nahrávání selhal — mikrofon nedostupný");
            std::lock_guard lk(slot->mutex);
            slot->samples.reset();
        }
        (void)ack.send(started);
    }

    bool try_open(const std::shared_ptr<RecorderSlot>& slot, int attempt) {
        auto device = env_.audio ? find_input_device(*env_.audio, device_name_) : std::nullopt;
        if (!device) {
            env_.report.to_log("audio: žádné vstupní zařízení");
            return false;
        }
        auto q = query_input_format(*env_.audio, *device);
        if (!q) {
            env_.report.to_log("audio: default_input_format selhal (zařízení v přechodu?)");
            return false;
        }
        {
            // The format is published before the stream is built, so it is updated even when the
            // build or start fails afterwards.
            std::lock_guard lk(format_->mutex);
            format_->value = q->format;
        }
        std::string build_error;
        std::unique_ptr<platform::InputStream> stream;
        if (!accepted(q->format.sample_format)) {
            build_error = std::string("nepodporovaný formát vzorků: ") +
                          platform::sample_format_name(q->format.sample_format);
        } else {
            const uint32_t channels = q->format.channels;
            // The error callback gets its own copy of the report, so it does not refer back into
            // this object.
            AudioReport report = env_.report;
            auto built = env_.audio->build_input_stream(
                *device, q->config, q->format.sample_format,
                [slot, channels](const platform::SampleBuffer& b) {
                    capture_callback(*slot, channels, b);
                },
                [report](const std::string& e) { report.to_stderr("audio stream error: " + e); });
            if (built)
                stream = std::move(*built);
            else
                build_error = built.error().text;
        }
        if (!stream) {
            env_.report.to_log("audio: build_stream selhal (pokus " + std::to_string(attempt) +
                               "): " + build_error);
            return false;
        }
        // A stream that fails to start is not kept; the local unique_ptr releases it on return.
        if (!stream->start()) {
            env_.report.to_log("audio: stream.start selhal");
            return false;
        }
        stream_ = std::move(stream);
        return true;
    }

    AudioThreadEnv env_;
    std::string device_name_;
    std::shared_ptr<Guarded<CaptureFormat>> format_;
    std::shared_ptr<RecorderSlot> slot_;
    std::unique_ptr<platform::InputStream> stream_;
};

}  // namespace

void recording_thread(AudioThreadEnv env, std::string device_name,
                      std::shared_ptr<Guarded<CaptureFormat>> format,
                      Receiver<RecorderCommand> commands, Sender<AudioReady> ready) {
    AudioThread thread(std::move(env), std::move(device_name), std::move(format));
    // The refresh comes before ready, so the shared format is already stored when the starter's
    // wait ends.
    thread.refresh();
    (void)ready.send(AudioReady{});
    // The ready sender is dropped right after its one message. The command loop below then runs
    // until recv returns nothing.
    ready.reset();
    while (auto cmd = commands.recv()) thread.handle(*cmd);
}

// The thread is detached and owns all its arguments; the only error is a thread that cannot be
// created.
Result<void> start_audio_thread(AudioThreadStart start, AudioThreadEnv env) {
    try {
        std::thread(recording_thread, std::move(env), std::move(start.input_device),
                    std::move(start.capture_format), std::move(start.control_rx),
                    std::move(start.ready_tx))
            .detach();
    } catch (const std::system_error& e) {
        return Error(std::string("the audio thread could not be started: ") + e.what());
    }
    return ok();
}

}  // namespace pelka
