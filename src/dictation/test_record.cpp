/*
 * Runs the settings page's test dictation. test_record claims the busy flag, starts the recorder
 * with fresh sample and acknowledgement channels, and a timer thread sends Stop after the test
 * length. The take goes through batch recognition, optional clean-up, the dictionary and snippets
 * as a dictation would. The final text, or a message naming the failure, is returned. Once the
 * flag is claimed, every return clears it.
 */
#include "dictation/test_record.h"

#include <thread>

#include "base/text.h"
#include "core/events.h"
#include "dictation/capture_loop.h"
#include "dictation/dictation_session.h"
#include "dictation/dictation_timings.h"
#include "dictation/dictionary_replace.h"
#include "dictation/overlay_status.h"
#include "dictation/recording_control.h"
#include "dictation/snippets.h"
#include "platform/desktop.h"
#include "platform/shell.h"
#include "recognition/batch_transcribe.h"
#include "recognition/batch_upload.h"
#include "recognition/llm_cleanup.h"

namespace pelka {

void test_record_stop_timer(Sender<RecorderCommand> control) {
    std::this_thread::sleep_for(dictation_timings().test_length);
    (void)control.send(RecorderStop{});
}

namespace {

// "login", "auth" and "server" get their own messages; any other class, unknown ones included,
// gets the network message.
const char* failure_text(std::string_view cls) {
    if (cls == "login") return kTestLogin;
    if (cls == "auth") return kTestKey;
    if (cls == "server") return kTestService;
    return kTestNet;
}

}  // namespace

Result<std::string> test_record(const AppHandle& app) {
    PelkaState& state = *app.state;
    // exchange both tests and claims the flag; when it was already set, the flag is left alone and
    // the busy message returned.
    if (state.busy->exchange(true)) return Error(kTestBusy);
    SESSION_COUNTER.fetch_add(1);
    Config cfg;
    {
        std::lock_guard lk(state.config->mutex);
        cfg = state.config->value;
    }
    auto [samples_tx, samples_rx] = make_channel<SampleBlock>();
    auto [ack_tx, ack_rx] = make_channel<bool>();
    if (!state.control_tx.send(RecorderStart{std::move(samples_tx), std::move(ack_tx)})) {
        state.busy->store(false);
        return Error(kTestNoStart);
    }
    if (!wait_recording_started(ack_rx)) {
        // Stop a stream that might still open late, before the flag lets anyone else in.
        (void)state.control_tx.send(RecorderStop{});
        state.busy->store(false);
        return Error(kTestNoOpen);
    }
    const CaptureFormat format = capture_format_after_ack(state);
    if (app.shell && app.shell->has_window("overlay")) {
        (void)app.shell->show("overlay");
        if (app.hooks && app.hooks->place_overlay) app.hooks->place_overlay();
    }
    (void)emit_status(app, "pelka://state", "recording");
    // The timer gets its own copy of the control sender. It is joined only after recognition, so
    // the call never returns before the test length has passed.
    std::thread timer(test_record_stop_timer, state.control_tx);

    std::vector<DictEntry> dictionary;
    {
        std::lock_guard lk(state.dictionary->mutex);
        dictionary = state.dictionary->value;
    }
    std::string shown;  // the code batch recognition showed in the overlay
    std::vector<int16_t> take = collect_with_level(app, std::move(samples_rx));
    auto recognised = transcribe_batch(app, take, format.sample_rate, cfg, dictionary,
                                       [&](std::string_view code) {
                                           shown = code;
                                           show_error(app, code);
                                       });
    // Only a take with no sound (or nothing said) is the microphone's matter.
    const char* failure = nullptr;
    // The failure is decided here but returned only after the overlay is hidden and the flag is
    // cleared.
    if (!recognised.ok())
        failure = failure_text(upload_failure_class(recognised.error()));
    else if (shown == "login")
        failure = kTestLogin;
    std::string text = recognised.ok() ? std::move(*recognised) : std::string();
    timer.join();

    // Clean-up runs only when enabled and there is text; without desktop services it gets a null
    // foreground.
    if (cfg.cleanup && !text::is_blank(text)) {
        (void)emit_status(app, "pelka://state", "cleanup");
        text = llm_cleanup(cfg, dictionary, text, app.desktop ? app.desktop->foreground : nullptr);
    }
    // The dictionary is applied before snippet expansion, so expansions come through untouched by
    // dictionary replacements.
    text = apply_dictionary(text, dictionary);
    std::vector<Snippet> snippets;
    {
        std::lock_guard lk(state.snippets->mutex);
        snippets = state.snippets->value;
    }
    text = expand_snippets(text, snippets);
    hide_overlay(app);
    state.busy->store(false);
    if (failure) return Error(failure);
    // Text that is blank after every step, with no failure class, becomes the nothing-caught
    // message.
    if (text::is_blank(text)) return Error(kTestNothing);
    return text;
}

}  // namespace pelka
