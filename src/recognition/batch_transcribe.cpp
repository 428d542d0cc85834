/*
 * Runs batch recognition of one take. Empty, too-short and too-quiet takes are dropped before any
 * upload. The rest is resampled to 16 kHz, encoded as WAV and sent through attempt, which uses
 * Groq when a key is set and the backend otherwise. Transient failures are retried after the
 * configured pauses, with "reconnect" and "cleanup" status events around each sleep, and a final
 * failure keeps the WAV through keep_take. A backend reply asking for login opens the menu window
 * and shows the "login" error instead of returning text.
 */
#include "recognition/batch_transcribe.h"
#include "base/text.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/events.h"
#include "core/log.h"
#include "platform/shell.h"
#include "recognition/asr_error.h"
#include "recognition/batch_upload.h"
#include "recognition/dictionary_terms.h"
#include "recognition/failed_recordings.h"
#include "recognition/wav.h"

namespace pelka {

double rms_level(std::span<const int16_t> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (int16_t s : samples) {
        // Dividing by 32768 maps the sample range to [-1, 1), so a take of all -32768 samples
        // gives 1.0.
        const double v = s / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

namespace {

void show_menu(const AppHandle& app) {
    if (!app.shell || !app.shell->has_window("menu")) return;
    (void)app.shell->unminimize("menu");
    (void)app.shell->show("menu");
    (void)app.shell->focus("menu");
}

uint32_t length_in_seconds(size_t n, uint32_t rate) {
    // A rate below 1 is treated as 1 so the division stays defined; 24000 samples at 16000 Hz are
    // 1.5 s, which rounds to 2.
    const double secs = std::round(static_cast<double>(n) / (rate < 1 ? 1.0 : rate));
    if (secs <= 0) return 0;
    if (secs >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(secs);
}

Result<json::Value> attempt(const std::string& wav, const Config& cfg, const std::string& prompt,
                            uint32_t seconds, const RecognitionSettings& s) {
    // A non-blank Groq key always wins, and the Groq text is wrapped in an object with a "text"
    // member so both paths answer the same JSON shape.
    if (!text::is_blank(cfg.groq_key)) {
        auto text = groq_transcribe(wav, cfg.groq_key, cfg.language, prompt, s);
        if (!text.ok()) return text.take_error();
        json::Value reply = json::Value::object();
        reply.set("text", json::Value::string(std::move(*text)));
        return reply;
    }
    return backend_transcribe(wav, cfg.backend_url, cfg.language, prompt, cfg.auth_token, seconds,
                              s);
}

// Keeps the WAV for a later retry; answers the "saved" error (the attempt's error
// as its cause, for whoever needs to know why), or the attempt's own error when
// the take cannot be kept.
Error keep_take(const std::string& wav, Error attempt_error) {
    auto kept = keep_failed_recording(wav);
    if (!kept.ok()) return attempt_error;
    Error saved = asr_error("saved", attempt_error.text);
    saved.cause = std::make_shared<const Error>(std::move(attempt_error));
    return saved;
}

}  // namespace

Result<std::string> transcribe_batch(const AppHandle& app, std::span<const int16_t> samples,
                                     uint32_t rate, const Config& cfg,
                                     const std::vector<DictEntry>& dictionary,
                                     const ShowErrorFn& show_error, const RecognitionSettings& s) {
    const auto started = std::chrono::steady_clock::now();
    const size_t n = samples.size();
    if (n == 0) {
        if (show_error) show_error("mic");
        return std::string();
    }
    // A take shorter than 0.3 s (4800 samples at 16000 Hz) returns empty without showing any
    // error, unlike the empty and quiet cases.
    if (n < static_cast<uint64_t>(rate) * 3 / 10) return std::string();
    if (rms_level(samples) < kQuietRms) {
        if (show_error) show_error("mic");
        return std::string();
    }
    (void)emit_status(app, "pelka://state", "cleanup");

    const uint32_t seconds = length_in_seconds(n, rate);
    const std::string wav = encode_wav(resample_to_16k(samples, rate));
    const std::string prompt = dictionary_terms(dictionary);

    uint32_t failures = 0;
    for (;;) {
        auto reply = attempt(wav, cfg, prompt, seconds, s);
        if (!reply.ok()) {
            Error err = reply.take_error();
            ++failures;
            append_log("transcribe attempt " + std::to_string(failures) +
                       " failed: " + error_report(err));
            // The count is checked first, so retry_pauses[failures - 1] is always in range: with
            // two pauses the third failure is final, giving at most three attempts. A
            // non-transient error is never retried.
            if (failures <= s.timings.retry_pauses.size() && is_transient_error(err)) {
                (void)emit_status(app, "pelka://state", "reconnect");
                std::this_thread::sleep_for(s.timings.retry_pauses[failures - 1]);
                (void)emit_status(app, "pelka://state", "cleanup");
                continue;
            }
            return keep_take(wav, std::move(err));
        }
        const json::Value& v = *reply;
        // A reply that is not an object has no members, so it gives neither a login prompt nor
        // text.
        const json::Value* login =
            v.type == json::Value::Type::Object ? v.find("login_required") : nullptr;
        if (login && login->type == json::Value::Type::Bool && login->b) {
            (void)emit_signal(app, "pelka://login-required");
            show_menu(app);
            if (show_error) show_error("login");
            return std::string();
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        append_log("[timing] asr engine=groq ms=" + std::to_string(ms));
        const json::Value* text = v.type == json::Value::Type::Object ? v.find("text") : nullptr;
        // A missing or non-string text yields an empty result, and no error is shown.
        if (!text || text->type != json::Value::Type::String) return std::string();
        return std::string(text::trim(text->s));
    }
}

}  // namespace pelka
