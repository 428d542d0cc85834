// An in-memory audio layer: scripted devices, formats and failures; tests feed
// buffers into the live streams by hand.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_input.h"

namespace pelka::platform {

class FakeAudioInput : public AudioInput {
  public:
    // One scripted device; its three optional members pick which step fails. Built as Device("a",
    // "Mic"), it is listed and can be built and started, but its format query fails because format
    // is none.
    struct Device {
        std::string id;
        std::optional<std::string> name;
        std::optional<InputFormat> format;  // none: the format query fails
        std::string build_error;            // not empty: building a stream fails with it
        std::string start_error;            // not empty: starting the stream fails with it

        Device(std::string id_, std::optional<std::string> name_,
               std::optional<InputFormat> format_ = std::nullopt, std::string build_error_ = {},
               std::string start_error_ = {})
            : id(std::move(id_)),
              name(std::move(name_)),
              format(format_),
              build_error(std::move(build_error_)),
              start_error(std::move(start_error_)) {}
    };

    // --- scripting (any thread) ---
    void set_devices(std::vector<Device> devices, std::optional<std::string> default_id) {
        // Replaces the whole list and the default. Streams already built keep their Live record,
        // so they still receive feeds after their device is gone.
        std::lock_guard lk(m_);
        devices_ = std::move(devices);
        default_id_ = std::move(default_id);
    }
    void set_listing_fails(bool fails) {
        std::lock_guard lk(m_);
        listing_fails_ = fails;
    }
    // Delivers one buffer to every live stream of the given type (as the capture thread would).
    template <class T>
    size_t feed(SampleFormat format, const std::vector<T>& samples) {
        // The snapshot is taken under m_ and released before any callback, so a data callback may
        // call back into the fake without blocking on m_. Each stream's own mutex is held while
        // its callback runs.
        const auto live = live_snapshot();
        size_t delivered = 0;
        for (auto& l : live) {
            std::lock_guard lk(l->m);
            // A stream counts only once started and not yet destroyed, and only for the sample
            // type it was built with. Feeding I16 when the only stream was built for F32 delivers
            // nothing and returns 0.
            if (!l->running || l->format != format) continue;
            l->on_data(SampleBuffer{format, samples.data(), samples.size()});
            ++delivered;
        }
        return delivered;
    }
    void report_error(const std::string& text) {
        const auto live = live_snapshot();
        for (auto& l : live) {
            std::lock_guard lk(l->m);
            if (l->running) l->on_error(text);
        }
    }
    // A stream that was built but never started, or whose start failed, is not counted.
    int live_streams() {
        const auto live = live_snapshot();
        int n = 0;
        for (auto& l : live) {
            std::lock_guard lk(l->m);
            if (l->running) ++n;
        }
        return n;
    }
    int builds() {
        std::lock_guard lk(m_);
        return builds_;
    }
    std::vector<std::string> built_on() {
        std::lock_guard lk(m_);
        return built_on_;
    }

    // --- AudioInput ---
    Result<std::vector<InputDevice>> input_devices() override {
        std::lock_guard lk(m_);
        if (listing_fails_) return Error("devices cannot be listed");
        std::vector<InputDevice> out;
        for (auto& d : devices_) out.push_back({d.id, d.name});
        return out;
    }
    std::optional<InputDevice> default_input_device() override {
        std::lock_guard lk(m_);
        // No default, or a default id that is not among the listed devices, gives none.
        if (!default_id_) return std::nullopt;
        for (auto& d : devices_)
            if (d.id == *default_id_) return InputDevice{d.id, d.name};
        return std::nullopt;
    }
    Result<InputFormat> default_input_format(const InputDevice& device) override {
        std::lock_guard lk(m_);
        const Device* d = find(device.id);
        // An unknown id and a device scripted without a format fail alike.
        if (!d || !d->format) return Error("format not available");
        return *d->format;
    }
    Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                            const StreamConfig&,
                                                            SampleFormat format,
                                                            DataCallback on_data,
                                                            ErrorCallback on_error) override {
        std::lock_guard lk(m_);
        // The build is counted and its device recorded before any check, so builds() and
        // built_on() include failed builds. An id not in the list adds to both and then fails with
        // "no such device". The StreamConfig is ignored.
        ++builds_;
        built_on_.push_back(device.id);
        const Device* d = find(device.id);
        if (!d) return Error("no such device");
        if (!d->build_error.empty()) return Error(d->build_error);
        auto live = std::make_shared<Live>();
        live->format = format;
        live->on_data = std::move(on_data);
        live->on_error = std::move(on_error);
        streams_.push_back(live);
        // The start error travels with the stream, so building succeeds and only start() reports
        // it.
        return std::unique_ptr<InputStream>(new Stream(live, d->start_error));
    }

  private:
    struct Live {
        std::mutex m;
        bool running = false;
        SampleFormat format{};
        DataCallback on_data;
        ErrorCallback on_error;
    };
    class Stream : public InputStream {
      public:
        Stream(std::shared_ptr<Live> l, std::string start_error)
            : live_(std::move(l)), start_error_(std::move(start_error)) {}
        // Taking the stream's mutex waits for any callback that feed or report_error is running on
        // it. Once the destructor returns, no callback of this stream runs, as InputStream
        // promises.
        ~Stream() override {
            std::lock_guard lk(live_->m);
            live_->running = false;
        }
        Result<void> start() override {
            // A failed start leaves running false, so that stream never receives data or errors.
            if (!start_error_.empty()) return Error(start_error_);
            std::lock_guard lk(live_->m);
            live_->running = true;
            return ok();
        }

      private:
        std::shared_ptr<Live> live_;
        std::string start_error_;
    };

    // The streams not yet released, taken under the lock and used outside it.
    std::vector<std::shared_ptr<Live>> live_snapshot() {
        std::vector<std::shared_ptr<Live>> live;
        std::lock_guard lk(m_);
        for (auto& s : streams_)
            if (auto p = s.lock()) live.push_back(p);
        return live;
    }

    // Returns a pointer into devices_, so it is valid only while m_ is held; every caller uses it
    // under m_.
    const Device* find(const std::string& id) const {
        for (auto& d : devices_)
            if (d.id == id) return &d;
        return nullptr;
    }

    std::mutex m_;
    std::vector<Device> devices_;
    std::optional<std::string> default_id_;
    bool listing_fails_ = false;
    // Weak, so destroying a stream frees its Live record; live_snapshot skips the expired entries.
    std::vector<std::weak_ptr<Live>> streams_;
    int builds_ = 0;
    std::vector<std::string> built_on_;
};

}  // namespace pelka::platform
