/*
 * Captures audio from PulseAudio through one threaded main loop and one context, which
 * PulseAudioInput owns and reconnects when needed. Each public method takes the loop lock and gets
 * a ready context from ready_locked. It then starts an operation and blocks, in wait_op or a state
 * loop, until a callback on the loop thread sets a flag and signals. Queries collect into
 * SourceQuery or ServerQuery values on the caller's stack. build_input_stream only creates the
 * stream; PulseStream::start connects it, and then on_read hands buffers to the data callback on
 * the loop thread.
 */
#include "platform/linux/audio_input_pulse.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>

namespace pelka::platform::pulse {

namespace {

using Clock = std::chrono::steady_clock;

// Holds the main loop's lock for a scope.
class LoopLock {
  public:
    // Locks on construction and unlocks on destruction, so every early return below releases the
    // loop; the loop thread runs all callbacks with this same lock held.
    explicit LoopLock(pa_threaded_mainloop* l) : l_(l) { pa_threaded_mainloop_lock(l_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(l_); }

  private:
    pa_threaded_mainloop* l_;
};

struct SourceInfo {
    std::string name;
    std::optional<std::string> description;
    pa_sample_spec ss{};
    bool monitor = false;
};

// Collects source infos from a list or by-name query, then wakes the waiter.
struct SourceQuery {
    pa_threaded_mainloop* loop;
    std::vector<SourceInfo> sources;
    bool done = false;
    // Called once per source and a last time with eol set or no info; only that last call sets
    // done and signals. A negative eol, an error end, also counts as done, so the caller sees
    // whatever sources arrived before it.
    static void on_info(pa_context*, const pa_source_info* i, int eol, void* ud) {
        auto* q = static_cast<SourceQuery*>(ud);
        if (eol || !i) {
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
            return;
        }
        SourceInfo s;
        s.name = i->name ? i->name : "";
        if (i->description) s.description = i->description;
        s.ss = i->sample_spec;
        // A monitor source, which captures what a sink plays, carries that sink's index; an
        // ordinary input carries PA_INVALID_INDEX.
        s.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
        q->sources.push_back(std::move(s));
    }
};

struct ServerQuery {
    pa_threaded_mainloop* loop;
    std::optional<std::string> default_source;
    bool done = false;
    // Sets done even when the reply has no info, so the wait still ends; default_source then stays
    // empty and default_input_device answers none.
    static void on_info(pa_context*, const pa_server_info* i, void* ud) {
        auto* q = static_cast<ServerQuery*>(ud);
        if (i && i->default_source_name) q->default_source = i->default_source_name;
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
    }
};

// Waits (main loop locked) until `done` or the reply time-out; false on time-out
// or when the operation could not be started.
bool wait_op(pa_threaded_mainloop* loop, pa_operation* op, const bool& done) {
    if (!op) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(PulseAudioInput::kReplyTimeoutMs);
    // Stops waiting once the callback has set done, the operation is no longer running, or the
    // deadline has passed; the deadline is checked each time the loop signals.
    while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING && Clock::now() < deadline)
        pa_threaded_mainloop_wait(loop);
    pa_operation_unref(op);
    // Answers done, not the operation's state, so an operation that ended without its callback
    // setting done counts as a failure.
    return done;
}

// Only signals, with the main loop as its user data, so the wait in ready_locked wakes and
// re-reads the context state.
void on_context_state(pa_context*, void* ud) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(ud), 0);
}

class PulseStream : public InputStream {
  public:
    PulseStream(pa_threaded_mainloop* loop, pa_stream* s, std::string source, size_t sample_bytes,
                SampleFormat format, uint32_t frame_bytes_20ms, DataCallback on_data,
                ErrorCallback on_error)
        : loop_(loop),
          stream_(s),
          source_(std::move(source)),
          sample_bytes_(sample_bytes),
          format_(format),
          fragment_(frame_bytes_20ms),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {
        // Registered before start connects the stream, so every state change wakes the wait in
        // start.
        pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
        pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    }

    // Callbacks run with the loop locked; once they are unset under the lock, and the
    // stream is gone, none can run again.
    ~PulseStream() override {
        LoopLock lk(loop_);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        // Only a stream that is connecting or connected is disconnected; an unconnected, failed or
        // terminated one is just unreferenced.
        if (pa_stream_get_state(stream_) == PA_STREAM_READY ||
            pa_stream_get_state(stream_) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    Result<void> start() override {
        LoopLock lk(loop_);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // server defaults ...
        attr.fragsize = fragment_;              // ... except the fragment size
        if (pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return Error(pa_strerror(pa_context_errno(pa_stream_get_context(stream_))));
        auto deadline = Clock::now() + std::chrono::milliseconds(PulseAudioInput::kReplyTimeoutMs);
        while (true) {
            auto st = pa_stream_get_state(stream_);
            if (st == PA_STREAM_READY) {
                // on_state reports failures through on_error_ only once started_ is set; a failure
                // before READY comes back as this method's error instead.
                started_ = true;
                return ok();
            }
            if (!PA_STREAM_IS_GOOD(st))
                return Error(pa_strerror(pa_context_errno(pa_stream_get_context(stream_))));
            if (Clock::now() >= deadline)
                return Error(ErrorKind::Timeout, "the stream did not start");
            pa_threaded_mainloop_wait(loop_);
        }
    }

  private:
    static void on_state(pa_stream* s, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        auto st = pa_stream_get_state(s);
        // The signal below is sent in every case, so a start that is still waiting wakes on each
        // state change.
        if (self->started_ && (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) &&
            self->on_error_)
            self->on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void on_read(pa_stream* s, size_t, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        const void* data;
        size_t bytes;
        // Drains everything readable in one callback: each peek yields one fragment, which must be
        // dropped before the next peek.
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0) return;
            // Zero bytes means nothing is buffered, and there is nothing to drop.
            if (bytes == 0) return;
            if (data && self->on_data_)  // no data with a size: a hole, skipped
                self->on_data_(SampleBuffer{self->format_, data, bytes / self->sample_bytes_});
            // A hole is dropped too, so the read position moves past it.
            pa_stream_drop(s);
        }
    }

    pa_threaded_mainloop* loop_;
    pa_stream* stream_;
    std::string source_;
    size_t sample_bytes_;
    SampleFormat format_;
    uint32_t fragment_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    bool started_ = false;
};

}  // namespace

// If pa_threaded_mainloop_new fails, loop_ stays null, and every method then answers an error or
// none.
PulseAudioInput::PulseAudioInput() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_) pa_threaded_mainloop_start(loop_);
}

PulseAudioInput::~PulseAudioInput() {
    if (!loop_) return;
    {
        LoopLock lk(loop_);
        if (context_) {
            // The context is released under the lock; the lock is given up before the loop is
            // stopped, because PulseAudio forbids stopping the loop while its lock is held.
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

Result<void> PulseAudioInput::ready_locked() {
    if (!loop_) return Error("no audio main loop");
    // A context that is still connecting or has failed is dropped and replaced, so a sound server
    // that has restarted is reached again on the next call.
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return ok();
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Pelka");
    if (!context_) return Error("cannot create an audio context");
    pa_context_set_state_callback(context_, on_context_state, loop_);
    // Connects to the default server and never spawns one, so a missing server is an error here or
    // in the wait below.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return Error(ErrorKind::Connect, pa_strerror(pa_context_errno(context_)));
    auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    while (true) {
        auto st = pa_context_get_state(context_);
        if (st == PA_CONTEXT_READY) return ok();
        if (!PA_CONTEXT_IS_GOOD(st))
            return Error(ErrorKind::Connect, pa_strerror(pa_context_errno(context_)));
        if (Clock::now() >= deadline)
            return Error(ErrorKind::Timeout, "the audio server did not answer");
        pa_threaded_mainloop_wait(loop_);
    }
}

Result<std::vector<InputDevice>> PulseAudioInput::input_devices() {
    if (!loop_) return Error("no audio main loop");
    LoopLock lk(loop_);
    if (auto r = ready_locked(); !r) return r.take_error();
    SourceQuery q{loop_, {}, false};
    if (!wait_op(loop_, pa_context_get_source_info_list(context_, SourceQuery::on_info, &q),
                 q.done))
        return Error("the sources could not be listed");
    std::vector<InputDevice> out;
    for (auto& s : q.sources)
        if (!s.monitor) out.push_back({s.name, s.description});
    return out;
}

std::optional<InputDevice> PulseAudioInput::default_input_device() {
    if (!loop_) return std::nullopt;
    LoopLock lk(loop_);
    if (!ready_locked()) return std::nullopt;
    // Takes two round trips: the server info names the default source, then a by-name query
    // supplies its description. A failure at either step answers none.
    ServerQuery server{loop_, std::nullopt, false};
    if (!wait_op(loop_, pa_context_get_server_info(context_, ServerQuery::on_info, &server),
                 server.done) ||
        !server.default_source)
        return std::nullopt;
    SourceQuery q{loop_, {}, false};
    if (!wait_op(loop_,
                 pa_context_get_source_info_by_name(context_, server.default_source->c_str(),
                                                    SourceQuery::on_info, &q),
                 q.done) ||
        q.sources.empty())
        return std::nullopt;
    return InputDevice{q.sources[0].name, q.sources[0].description};
}

Result<InputFormat> PulseAudioInput::default_input_format(const InputDevice& device) {
    if (!loop_) return Error("no audio main loop");
    LoopLock lk(loop_);
    if (auto r = ready_locked(); !r) return r.take_error();
    SourceQuery q{loop_, {}, false};
    if (!wait_op(loop_,
                 pa_context_get_source_info_by_name(context_, device.id.c_str(),
                                                    SourceQuery::on_info, &q),
                 q.done) ||
        q.sources.empty())
        return Error("the source is not available: " + device.id);
    const pa_sample_spec& ss = q.sources[0].ss;
    InputFormat f;
    f.channels = ss.channels;
    f.sample_rate = ss.rate;
    // The server converts, so anything that is not 16-bit is taken as float.
    f.sample_format = (ss.format == PA_SAMPLE_S16LE || ss.format == PA_SAMPLE_S16BE)
                          ? SampleFormat::I16
                          : SampleFormat::F32;
    return f;
}

Result<std::unique_ptr<InputStream>> PulseAudioInput::build_input_stream(const InputDevice& device,
                                                                         const StreamConfig& config,
                                                                         SampleFormat format,
                                                                         DataCallback on_data,
                                                                         ErrorCallback on_error) {
    if (!loop_) return Error("no audio main loop");
    pa_sample_spec ss;
    size_t sample_bytes;
    switch (format) {
        case SampleFormat::I16:
            // Native-endian formats are requested whatever the device uses; sample_bytes lets
            // on_read turn byte counts into sample counts.
            ss.format = PA_SAMPLE_S16NE;
            sample_bytes = 2;
            break;
        case SampleFormat::F32:
            ss.format = PA_SAMPLE_FLOAT32NE;
            sample_bytes = 4;
            break;
        default:
            return Error(std::string("unsupported sample type ") + sample_format_name(format));
    }
    ss.rate = config.sample_rate;
    ss.channels = static_cast<uint8_t>(config.channels);
    // Rejects rates and channel counts outside PulseAudio's limits, for example zero channels,
    // before the loop is locked.
    if (!pa_sample_spec_valid(&ss)) return Error("invalid stream configuration");
    LoopLock lk(loop_);
    if (auto r = ready_locked(); !r) return r.take_error();
    // Creating the stream does not connect it; it records nothing until start connects it to
    // device.id.
    pa_stream* s = pa_stream_new(context_, "Pelka capture", &ss, nullptr);
    if (!s) return Error(pa_strerror(pa_context_errno(context_)));
    // The byte size of one fragment for this spec: 20 ms at 48000 Hz with 2 channels of F32 is 960
    // frames × 8 bytes = 7680 bytes.
    auto fragment =
        static_cast<uint32_t>(pa_usec_to_bytes(uint64_t{kFragmentMs} * PA_USEC_PER_MSEC, &ss));
    return std::unique_ptr<InputStream>(new PulseStream(loop_, s, device.id, sample_bytes, format,
                                                        fragment, std::move(on_data),
                                                        std::move(on_error)));
}

}  // namespace pelka::platform::pulse
