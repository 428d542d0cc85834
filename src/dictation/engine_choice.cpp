#include "dictation/engine_choice.h"

#include <unistd.h>
#include <cmath>
#include <iostream>

#include "base/text.h"
#include "core/events.h"
#include "core/http.h"
#include "core/log.h"
#include "dictation/capture_loop.h"
#include "dictation/dictation_timings.h"
#include "dictation/offline_take.h"
#include "dictation/overlay_status.h"
#include "recognition/asr_error.h"
#include "recognition/batch_transcribe.h"
#include "recognition/failed_recordings.h"
#include "recognition/http_status_text.h"
#include "recognition/soniox_stream.h"
#include "recognition/wav.h"

namespace pelka {

EphemeralKeyCache EPHEMERAL_KEY_CACHE;

EngineRoad engine_road(const std::string& asr) {
    if (asr == "local") return EngineRoad::Offline;
    if (asr == "soniox" || asr == "groq") return EngineRoad::Streaming;
    return EngineRoad::Batch;
}

uint64_t min_take_samples(uint32_t rate) {
    return static_cast<uint64_t>(rate) * 3 / 10;
}

std::optional<std::string> EphemeralKeyCache::lookup(const std::string& token,
                                                     Clock::time_point now,
                                                     std::chrono::milliseconds ttl) {
    std::lock_guard lk(mutex_);
    if (token != token_) {
        key_.clear();
        token_.clear();
        return std::nullopt;
    }
    if (key_.empty()) return std::nullopt;
    // Whole seconds, as the reuse limit is counted.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - fetched_);
    if (age >= ttl) return std::nullopt;
    return key_;
}

void EphemeralKeyCache::store(std::string key, const std::string& token,
                              Clock::time_point fetched) {
    std::lock_guard lk(mutex_);
    key_ = std::move(key);
    token_ = token;
    fetched_ = fetched;
}

void EphemeralKeyCache::clear() {
    std::lock_guard lk(mutex_);
    key_.clear();
    token_.clear();
}

Result<std::string> fetch_ephemeral_key(const Config& cfg) {
    const DictationTimings& t = dictation_timings();
    if (auto hit = EPHEMERAL_KEY_CACHE.lookup(cfg.auth_token, EphemeralKeyCache::Clock::now(),
                                              t.ephemeral_key_ttl))
        return *hit;
    if (text::is_blank(cfg.auth_token)) return Error("ephemeral: nikdo není přihlášen");

    auto client = http_client();
    if (!client.ok()) return client.take_error();
    HttpRequest req;
    req.method = "POST";
    req.url = backend_address(cfg.backend_url, "/api/pelka/ephemeral");
    req.headers.emplace_back("authorization", "Bearer " + cfg.auth_token);
    add_device_headers(req);
    req.connect_timeout = t.ephemeral_connect_timeout;
    req.timeout = t.ephemeral_timeout;
    auto resp = client->send(req);
    if (!resp.ok()) return resp.take_error();
    auto body = json::parse(resp->body);
    if (!body.ok())
        return Error(ErrorKind::Decode, "error decoding response body", body.take_error());
    auto text_of = [&](std::string_view key) -> std::string {
        const json::Value* v = body->type == json::Value::Type::Object ? body->find(key) : nullptr;
        return v && v->type == json::Value::Type::String ? v->s : std::string();
    };
    if (!resp->success())
        return Error(ErrorKind::Status,
                     "ephemeral HTTP " + status_text(resp->status) + ": " + text_of("message"));
    std::string key(text::trim(text_of("api_key")));
    if (key.empty()) return Error("ephemeral: prázdný api_key");
    EPHEMERAL_KEY_CACHE.store(key, cfg.auth_token, EphemeralKeyCache::Clock::now());
    return key;
}

namespace {

ShowErrorFn overlay_errors(const AppHandle& app) {
    return [&app](std::string_view code) { show_error(app, code); };
}

// A transcript, or a failure without any text.
Recognition recognition_of(Result<std::string> r) {
    if (r.ok()) return {std::move(*r), std::nullopt};
    return {std::string(), r.take_error()};
}

// A stream that failed on the user's own key has no fall-back: keep what was
// heard, like batch recognition keeps a take it could not recognise, so that the
// user can send it again. A take that cannot be kept changes nothing else.
void keep_streamed_take(const std::vector<int16_t>& taken, uint32_t rate) {
    auto kept = keep_failed_recording(encode_wav(resample_to_16k(taken, rate)));
    if (kept.ok()) append_log("Soniox selhal, nahrávka uložena: " + kept->filename().string());
}

// The stream is over, but the user may still be speaking: the rest of the take
// joins what the stream took, and the overlay's meter follows it again (a
// reconnecting overlay shows no level).
void collect_rest_of_take(const AppHandle& app, Receiver<SampleBlock> samples,
                          std::vector<int16_t>& take) {
    if (samples.disconnected()) return;
    (void)emit_status(app, "pelka://state", "recording");
    std::vector<int16_t> rest = collect_with_level(app, std::move(samples));
    take.insert(take.end(), rest.begin(), rest.end());
}

Recognition streaming_road(const AppHandle& app, const Config& cfg, const CaptureFormat& format,
                           Receiver<SampleBlock> samples,
                           const std::vector<DictEntry>& dictionary) {
    Config streaming = cfg;
    const uint32_t rate = format.sample_rate;
    const bool own_key = !text::is_blank(cfg.soniox_key);
    if (!own_key) {
        auto key = fetch_ephemeral_key(cfg);
        if (!key.ok()) {
            append_log("Soniox ephemeral selhal (" + key.error().text + ") -> fallback Groq");
            return recognition_of(
                capture_with_level(format, app, std::move(samples), cfg, dictionary));
        }
        streaming.soniox_key = *key;
    }

    StreamTake take;
    auto out = soniox_stream(streaming, format, app, samples, take);
    // A transcript counts when the service was given the whole take; a stream
    // that ended while the user was still speaking (an error, or reconnections
    // used up after some text) has not heard the rest.
    if (out.ok() && take.input_ended) return recognition_of(std::move(out));
    collect_rest_of_take(app, std::move(samples), take.samples);
    if (out.ok() && take.samples.size() < min_take_samples(rate))
        return recognition_of(std::move(out));
    // Final words the service gave before it failed are the user's speech.
    std::string heard = out.ok() ? *out : take.heard;
    Error e = out.ok() ? Error(std::string(kStreamEndedEarly)) : out.take_error();
    if (take.samples.size() < min_take_samples(rate)) return {std::move(heard), std::move(e)};
    if (own_key) {
        keep_streamed_take(take.samples, rate);
        return {std::move(heard), std::move(e)};
    }

    append_log("Soniox selhal mid-stream [" + std::string(asr_error_code(e)) + "] (" + e.text +
               ") -> fallback Groq (" + std::to_string(take.samples.size()) + " vzorků)");
    (void)emit_status(app, "pelka://state", "cleanup");
    return recognition_of(
        transcribe_batch(app, take.samples, rate, cfg, dictionary, overlay_errors(app)));
}

Result<std::string> offline_road(const AppHandle& app, const Config& cfg,
                                 const CaptureFormat& format, Receiver<SampleBlock> samples) {
    std::vector<int16_t> take = collect_with_level(app, std::move(samples));
    const uint32_t rate = format.sample_rate;
    if (take.size() < min_take_samples(rate)) return std::string();
    if (rms_level(take) < kQuietRms) return std::string();
    (void)emit_status(app, "pelka://state", "cleanup");
    const std::string wav = encode_wav(resample_to_16k(take, rate));

    auto text = run_offline_engine(wav, cfg.language, "rec_" + std::to_string(::getpid()) + ".wav");
    if (text.ok()) return text;
    // The take is kept for Retry whatever went wrong; a missing engine keeps its
    // own message, which says what to do before Retry can work.
    Error e = text.take_error();
    auto kept = keep_failed_recording(wav);
    if (!kept.ok()) return e;
    append_log("Offline přepis selhal, nahrávka uložena: " + kept->filename().string());
    if (asr_error_code(e) == "offline") return e;
    return asr_error("saved", e.text);
}

}  // namespace

Recognition recognize_dictation(const AppHandle& app, const Config& cfg,
                                const CaptureFormat& format, Receiver<SampleBlock> samples,
                                const std::vector<DictEntry>& dictionary) {
    switch (engine_road(cfg.asr)) {
        case EngineRoad::Offline:
            return recognition_of(offline_road(app, cfg, format, std::move(samples)));
        case EngineRoad::Streaming:
            return streaming_road(app, cfg, format, std::move(samples), dictionary);
        case EngineRoad::Batch:
            break;
    }
    return recognition_of(capture_with_level(format, app, std::move(samples), cfg, dictionary));
}

}  // namespace pelka
