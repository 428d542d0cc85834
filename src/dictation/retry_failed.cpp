/*
 * Retries the newest kept failed take. It reads the WAV, snapshots config, dictionary and snippets
 * each under its own lock, and transcribes through one engine chosen by config. It then cleans the
 * text up, applies the dictionary and expands snippets. On success it records history, puts the
 * text on the clipboard and deletes the take file. Each failure returns early and leaves the file
 * in place.
 */
#include "dictation/retry_failed.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "core/events.h"
#include "core/log.h"
#include "core/stores.h"
#include "dictation/dictionary_replace.h"
#include "dictation/engine_choice.h"
#include "dictation/offline_take.h"
#include "dictation/snippets.h"
#include "dictation/spoken_prefixes.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "recognition/asr_error.h"
#include "recognition/batch_upload.h"
#include "recognition/dictionary_terms.h"
#include "recognition/failed_recordings.h"
#include "recognition/llm_cleanup.h"

namespace pelka {

// Example: 320044 bytes gives 320000/32000 = 10 s, and 48044 gives 1.5, which rounds to 2. Sizes
// under 44 give 0, and huge sizes clamp to the uint32 maximum.
uint32_t wav_seconds(uint64_t file_size) {
    if (file_size < 44) return 0;
    const double secs = std::round(static_cast<double>(file_size - 44) / 32000.0);
    if (secs >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(secs);
}

namespace {

Result<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error(ErrorKind::Io, std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error(ErrorKind::Io, std::strerror(errno));
    return bytes;
}

}  // namespace

Result<std::string> retry_last_failed(const AppHandle& app) {
    PelkaState& state = *app.state;
    auto takes = list_failed_recordings();
    if (takes.empty()) return Error("none");
    // Only the list's last entry is retried.
    const std::filesystem::path take = takes.back();
    takes.clear();

    auto wav = read_file(take);
    if (!wav.ok()) return wav.take_error();

    Config cfg;
    {
        std::lock_guard lk(state.config->mutex);
        cfg = state.config->value;
    }
    std::vector<DictEntry> dictionary;
    {
        std::lock_guard lk(state.dictionary->mutex);
        dictionary = state.dictionary->value;
    }
    const std::string prompt = dictionary_terms(dictionary);

    std::string text;
    // Engine order: the offline road if config picks it, else Groq when a key is set, else the
    // backend with the auth token.
    if (engine_road(cfg.asr) == EngineRoad::Offline) {
        // An offline user's take stays on this computer: it waits for the engine.
        auto r =
            run_offline_engine(*wav, cfg.language, "retry_" + std::to_string(::getpid()) + ".wav");
        if (!r.ok()) {
            // An "offline"-class error is answered with kOfflineMissing alone.
            if (asr_error_code(r.error()) == "offline") return Error(kOfflineMissing);
            return Error(r.error().text);
        }
        text = std::string(text::trim(*r));
    } else if (!text::is_blank(cfg.groq_key)) {
        auto r = groq_transcribe(*wav, cfg.groq_key, cfg.language, prompt);
        if (!r.ok()) return Error(r.error().text);
        text = std::string(text::trim(*r));
    } else {
        auto r = backend_transcribe(*wav, cfg.backend_url, cfg.language, prompt, cfg.auth_token,
                                    wav_seconds(wav->size()));
        if (!r.ok()) return Error(r.error().text);
        const json::Value& reply = *r;
        const bool object = reply.type == json::Value::Type::Object;
        const json::Value* login = object ? reply.find("login_required") : nullptr;
        // Only a Bool true counts as login_required: the signal is emitted and the answer is
        // "login".
        if (login && login->type == json::Value::Type::Bool && login->b) {
            (void)emit_signal(app, "pelka://login-required");
            return Error("login");
        }
        const json::Value* t = object ? reply.find("text") : nullptr;
        // A reply that is not an object, or has no string "text", leaves text empty, which ends in
        // "empty".
        if (t && t->type == json::Value::Type::String) text = std::string(text::trim(t->s));
    }
    if (text.empty()) return Error("empty");

    // Cleanup runs only on four or more words. It gets the foreground source, or null when there
    // is no desktop.
    if (cfg.cleanup && count_words(text) >= 4)
        text = llm_cleanup(cfg, dictionary, text, app.desktop ? app.desktop->foreground : nullptr);
    text = apply_dictionary(text, dictionary);
    std::vector<Snippet> snippets;
    {
        std::lock_guard lk(state.snippets->mutex);
        snippets = state.snippets->value;
    }
    text = std::string(text::trim(expand_snippets(text, snippets)));
    // Checked again, because snippet expansion and trimming can leave nothing.
    if (text.empty()) return Error("empty");

    record_history(app, text);
    if (app.desktop && app.desktop->clipboard) (void)app.desktop->clipboard->set_text(text);
    std::error_code ec;
    // The take is removed only after history and clipboard are done. A failed removal is ignored,
    // and the call still succeeds.
    std::filesystem::remove(take, ec);
    append_log("retry_last_failed OK (" + std::to_string(text::char_count(text)) + " znaků)");
    return text;
}

}  // namespace pelka
