#include "dictation/dictation_session.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/text.h"
#include "core/events.h"
#include "core/log.h"
#include "core/stores.h"
#include "dictation/autolearn.h"
#include "dictation/cleanup_decision.h"
#include "dictation/dictation_timings.h"
#include "dictation/dictionary_replace.h"
#include "dictation/engine_choice.h"
#include "dictation/insertion.h"
#include "dictation/overlay_status.h"
#include "dictation/snippets.h"
#include "dictation/spoken_command.h"
#include "dictation/spoken_prefixes.h"
#include "dictation/transcript_filter.h"
#include "platform/desktop.h"
#include "recognition/asr_error.h"
#include "recognition/llm_cleanup.h"

namespace pelka {

bool wait_recording_started(Receiver<bool>& ack) {
    auto v = ack.recv_for(dictation_timings().ack_wait);
    return v && *v;
}

namespace {

uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - since)
                                     .count());
}

void error_road(const AppHandle& app, const Error& e) {
    const std::string code(asr_error_code(e));
    std::fprintf(stderr, "Pelka ASR error [%s]: %s\n", code.c_str(), e.text.c_str());
    append_log("ASR error [" + code + "]: " + e.text);
    app.state->busy->store(false);
    show_error(app, code);
}

}  // namespace

void dictation_session(DictationStart start) {
    const AppHandle& app = start.app;
    if (wait_recording_started(start.ack)) {
        const CaptureFormat format = capture_format_after_ack(*app.state);
        std::optional<platform::WindowId> target;
        if (start.target) target = start.target->id;
        dictation_pipeline(app, start.config, format, std::move(start.samples), target);
        return;
    }
    // The stream may still open after we gave up on it: stop it before the next
    // dictation can claim the microphone, so it never stays on unseen.
    (void)app.state->control_tx.send(RecorderStop{});
    start.samples.reset();
    app.state->busy->store(false);
    show_error(app, "mic");
}

void dictation_pipeline(const AppHandle& app, const Config& cfg, const CaptureFormat& format,
                        Receiver<SampleBlock> samples, std::optional<platform::WindowId> target) {
    PelkaState& state = *app.state;
    const uint64_t session = SESSION_COUNTER.load();
    std::vector<DictEntry> dictionary;
    {
        std::lock_guard lk(state.dictionary->mutex);
        dictionary = state.dictionary->value;
    }

    Recognition heard = recognize_dictation(app, cfg, format, std::move(samples), dictionary);
    // A failure that still gave words: they are inserted as a dictation, and the
    // failure is shown after them.
    const std::optional<Error> failure = std::move(heard.failure);
    if (failure && text::is_blank(heard.text)) {
        error_road(app, *failure);
        return;
    }
    std::string text = std::move(heard.text);
    if (is_silence_hallucination(text)) {
        append_log("Pelka: zahozena Whisper halucinace na tichu: " + std::string(text::trim(text)));
        text.clear();
    }

    // A command cut short by a failure is not carried out on the user's selection.
    if (cfg.command_mode && !failure && !text::is_blank(text)) {
        if (auto command = parse_spoken_command(text)) {
            run_spoken_command(app, cfg, target, *command);
            return;
        }
    }

    const size_t words = count_words(text);
    const auto cleanup_start = std::chrono::steady_clock::now();
    if (decide_cleanup(app, cfg, text)) {
        (void)emit_status(app, "pelka://state", "cleanup");
        text = llm_cleanup(cfg, dictionary, text, app.desktop ? app.desktop->foreground : nullptr);
    }
    const uint64_t cleanup_ms = elapsed_ms(cleanup_start);

    text = apply_dictionary(text, dictionary);
    std::vector<Snippet> snippets;
    {
        std::lock_guard lk(state.snippets->mutex);
        snippets = state.snippets->value;
    }
    text = expand_snippets(text, snippets);

    state.busy->store(false);
    // The overlay stays for a failure that is shown after the paste.
    if (!failure && SESSION_COUNTER.load() == session) hide_overlay(app);

    const std::string final_text(text::trim(text));
    if (final_text.empty()) {
        if (failure) error_road(app, *failure);
        return;
    }
    record_history(app, final_text);

    const auto paste_start = std::chrono::steady_clock::now();
    if (app.desktop)
        (void)paste_text(*app.desktop, target, final_text, dictation_timings().insertion);
    const uint64_t paste_ms = elapsed_ms(paste_start);
    append_log("[timing] words=" + std::to_string(words) + " cleanup_ms=" +
               std::to_string(cleanup_ms) + " paste_ms=" + std::to_string(paste_ms));
    if (failure) {
        // The text is only what was heard before the failure: no correction
        // watching of a field the user is likely to complete by hand.
        error_road(app, *failure);
        return;
    }
    (void)emit_status(app, "pelka://state", "done");

    if (cfg.auto_learn) start_autolearn_watch(app, final_text);
    state.busy->store(false);
}

void install_dictation_session() {
    RecordingTasks& tasks = recording_tasks();
    tasks.overlay_watch = [](const AppHandle& app, uint64_t session) {
        overlay_watch(app, session);
    };
    tasks.dictation_session = [](DictationStart start) {
        std::thread(dictation_session, std::move(start)).detach();
    };
}

}  // namespace pelka
