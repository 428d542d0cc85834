/*
 * Runs a short microphone test and reports on it as text. mic_check copies the configured device
 * name under the config lock and runs mic_check_task on its own thread, turning an escaped
 * exception into an Error. The task lists the input devices, finds the chosen one and opens a
 * stream in that device's default format. The stream's callback feeds a LevelMeter it shares with
 * the task. After timings.listen the task reads the sample count and the peak, and judges them
 * against kMicPeakThreshold.
 */
#include "dictation/mic_check.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <future>
#include <thread>

#include "base/text.h"
#include "platform/desktop.h"

namespace pelka {

namespace {

// Reads b.data as b.count values of T. It adds the count before taking the lock, then raises the
// peak under the mutex with each sample's level from `level`.
template <class T, class Level>
void meter(LevelMeter& m, const platform::SampleBuffer& b, Level level) {
    const T* in = static_cast<const T*>(b.data);
    m.count.fetch_add(b.count);
    std::lock_guard lk(m.mutex);
    for (size_t i = 0; i < b.count; ++i) {
        float v = level(in[i]);
        if (v > m.peak) m.peak = v;  // NaN compares false and is ignored
    }
}

// The separator goes only between names, so {"a","b"} gives "a · b" and one name has none.
std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += " · ";
        out += names[i];
    }
    return out;
}

}  // namespace

// Any other format leaves the meter as it was: no count and no peak. Examples: I16 -16384 gives
// 0.5; U16 0 gives 1.0 and U16 32768 gives 0.0.
void level_meter_callback(LevelMeter& m, const platform::SampleBuffer& b) {
    switch (b.format) {
        case SampleFormat::F32:
            return meter<float>(m, b, [](float x) { return std::fabs(x); });
        case SampleFormat::I16:
            return meter<int16_t>(m, b, [](int16_t x) { return std::fabs(x / 32768.0f); });
        case SampleFormat::U16:
            return meter<uint16_t>(m, b, [](uint16_t x) {
                return std::fabs((static_cast<float>(x) - 32768.0f) / 32768.0f);
            });
        default:
            return;
    }
}

// Each failure returns the report built so far plus one error line, so the device lines always
// come first.
std::string mic_check_task(platform::AudioInput& audio, const std::string& device_name,
                           const MicCheckTimings& timings, const AudioReport& report) {
    std::string r;
    auto names = list_input_device_names(audio);
    r += "Vstupní zařízení: " + (names.empty() ? std::string("❌ ŽÁDNÉ") : join_names(names)) + "\n";
    auto def = audio.default_input_device();
    r += "Systémový výchozí: " + (def && def->name ? *def->name : std::string("—")) + "\n";
    r += "Pelka používá: " +
         (text::is_blank(device_name) ? std::string("(systémový výchozí)") : device_name) + "\n";

    auto device = find_input_device(audio, device_name);
    if (!device) return r + "\n❌ Nenalezeno žádné vstupní zařízení.";
    auto format = audio.default_input_format(*device);
    if (!format)
        return r + "\n❌ default_input_format selhal: " + format.error().text +
               "\n→ Vyber v Nastavení jiný mikrofon.";
    const char* type = platform::sample_format_name(format->sample_format);
    r += "Konfigurace: " + std::to_string(format->sample_rate) + " Hz · " +
         std::to_string(format->channels) + " kanál(ů) · " + type + "\n";
    SampleFormat sf = format->sample_format;
    // These are the same three formats level_meter_callback handles, so a stream that is built
    // always has its samples metered.
    if (sf != SampleFormat::I16 && sf != SampleFormat::U16 && sf != SampleFormat::F32)
        return r + "\n❌ Nepodporovaný formát vzorků: " + type;

    // The callback holds its own reference, so the meter stays alive as long as either the task or
    // the stream's callback holds it.
    auto level = std::make_shared<LevelMeter>();
    auto built = audio.build_input_stream(
        *device,
        platform::StreamConfig{static_cast<uint16_t>(format->channels), format->sample_rate}, sf,
        [level](const platform::SampleBuffer& b) { level_meter_callback(*level, b); },
        [report](const std::string& e) { report.to_stderr("mic_check stream err: " + e); });
    if (!built)
        return r + "\n❌ Stream se NEVYTVOŘIL: " + built.error().text +
               "\n→ TOHLE je příčina. PulseAudio nedokázal otevřít mikrofon (zkus jiné zařízení / "
               "restart).";
    std::unique_ptr<platform::InputStream> stream = std::move(*built);
    if (auto started = stream->start(); !started) {
        stream.reset();
        return r + "\n❌ stream.start selhal: " + started.error().text;
    }
    std::this_thread::sleep_for(timings.listen);
    // The stream is released before the meter is read, and the count and peak are read only once.
    stream.reset();

    size_t count = level->count.load();
    float peak;
    {
        // Same mutex as the callback's, so the peak is not read while a buffer is being folded in.
        std::lock_guard lk(level->mutex);
        peak = level->peak;
    }
    char line[128];
    std::snprintf(line, sizeof line, "\n📊 Za 2 s: %zu vzorků · špička %.3f\n", count,
                  static_cast<double>(peak));
    r += line;
    // No samples is checked before silence. For example, count 0 gives the first line whatever the
    // peak is; a peak of 0.001 is below 0.002 and gives the warning; 0.5 gives success.
    if (count == 0)
        r += "❌ ŽÁDNÉ vzorky nedorazily — appka mikrofon nevidí (PulseAudio/PipeWire / špatné "
             "zařízení).";
    else if (peak < kMicPeakThreshold)
        r += "⚠️ Vzorky chodí, ale je TICHO — vybrané zařízení nic neslyší. Vyber v "
             "Nastavení "
             "jiný "
             "mikrofon.";
    else
        r += "✅ Mikrofon SNÍMÁ správně!";
    return r;
}

Result<std::string> mic_check(const AppHandle& app, const MicCheckTimings& timings) {
    std::string device;
    {
        std::lock_guard lk(app.state->config->mutex);
        device = app.state->config->value.input_device;
    }
    // The device name is copied even when there is no audio input; the check is only refused after
    // that.
    if (!app.desktop || !app.desktop->audio) return Error("audio input is not available");
    platform::AudioInput* audio = app.desktop->audio;
    // Captures the pointer, device name and timings by value. job.get() blocks until the task ends
    // and rethrows any exception it threw.
    auto job = std::async(std::launch::async, [audio, device, timings] {
        return mic_check_task(*audio, device, timings);
    });
    try {
        return job.get();
    } catch (const std::exception& e) {
        return Error(std::string("mic_check task failed: ") + e.what());
    }
}

}  // namespace pelka
