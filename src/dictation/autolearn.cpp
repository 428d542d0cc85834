/*
 * Watches the focused text field after a dictation and teaches the dictionary the words the user
 * corrected there. start_autolearn_watch runs autolearn_watch on a detached thread, which polls
 * read_focused_text through the reader in g_reader, waits for an edit to settle, diffs the field
 * against the baseline with diff_words and extract_corrections, and hands the surviving pairs to
 * learn_pairs. learn_pairs changes the shared dictionary under its mutex, saves it and syncs it,
 * and show_learned then shows the learned message on the overlay unless a newer dictation has
 * begun.
 */
#include "dictation/autolearn.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "core/events.h"
#include "dictation/dictation_timings.h"
#include "dictation/dictionary_sync.h"
#include "dictation/overlay_status.h"
#include "dictation/recording_control.h"
#include "platform/desktop.h"
#include "platform/focused_text.h"
#include "platform/foreground.h"
#include "platform/shell.h"

namespace pelka {
namespace {

// Atomic because detached watcher threads load it while start-up stores it; when null,
// read_focused_text answers nothing, so a watch ends at its first poll.
std::atomic<platform::FocusedText*> g_reader{nullptr};

// The automatic watcher is stricter than the learning commands: the texts must
// stay mostly the same, and a larger rewrite is not taken for corrections.
constexpr double kWatchMinRatio = 0.6;
// More than two pairs from one edit is taken as a rewrite, and nothing is learned from it.
constexpr size_t kWatchMaxPairs = 2;

// Both texts need at least 3 characters, and the edit may shrink to half or grow to 2.6 times the
// baseline; for a 10-character baseline, lengths 5 to 26 pass while 4 or 27 are refused.
bool comparable(size_t baseline_chars, size_t text_chars) {
    const double b = static_cast<double>(baseline_chars);
    const double c = static_cast<double>(text_chars);
    return !(baseline_chars < 3 || text_chars < 3 || c < 0.5 * b || c > 2.6 * b);
}

// The session is checked before showing and again after the pause, before hiding, so a dictation
// that began meanwhile keeps its own overlay state.
void show_learned(const AppHandle& app, const std::string& message, uint64_t session) {
    if (SESSION_COUNTER.load() != session || !app.shell) return;
    if (app.shell->has_window("overlay")) {
        (void)app.shell->show("overlay");
        if (app.hooks && app.hooks->place_overlay) app.hooks->place_overlay();
    }
    (void)emit_status(app, "pelka://state", "done");
    (void)emit_partial(app, PartialTranscript{message, ""});
    std::this_thread::sleep_for(dictation_timings().autolearn_message);
    if (SESSION_COUNTER.load() == session) hide_overlay(app);
}

}  // namespace

void set_focused_text_reader(platform::FocusedText* reader) {
    g_reader.store(reader);
}

std::optional<std::string> read_focused_text(const AppHandle& app) {
    platform::FocusedText* reader = g_reader.load();
    if (!reader || !app.desktop || !app.desktop->foreground) return std::nullopt;
    auto window = app.desktop->foreground->active_window();
    if (!window || window->pid <= 0) return std::nullopt;
    auto text = reader->focused_text(window->pid);
    if (!text) return std::nullopt;
    std::string trimmed(text::trim(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::vector<DictEntry> learn_pairs(const AppHandle& app, const std::vector<CorrectionPair>& pairs) {
    PelkaState& state = *app.state;
    std::vector<DictEntry> learned;
    {
        std::lock_guard lk(state.dictionary->mutex);
        for (const auto& p : pairs)
            if (auto e = add_correction(state.dictionary->value, p.from, p.to))
                learned.push_back(std::move(*e));
        if (learned.empty()) return learned;
        save_dictionary_file(state.dictionary_path, state.dictionary->value);
    }
    sync_dictionary(app);
    (void)emit_dict_entries(app, "pelka://learned", learned);
    return learned;
}

std::string learned_message(const std::vector<DictEntry>& learned) {
    std::string msg = "Naučeno: ";
    for (size_t i = 0; i < learned.size(); ++i) {
        if (i) msg += ", ";
        msg += learned[i].from + " → " + learned[i].to;
    }
    return msg;
}

void autolearn_watch(const AppHandle& app, const std::string& inserted) {
    using clock = std::chrono::steady_clock;
    const DictationTimings& t = dictation_timings();
    std::this_thread::sleep_for(t.autolearn_first_read);
    std::optional<std::string> last = read_focused_text(app);
    // If the field cannot be read right after the paste, the pasted text itself becomes the
    // baseline.
    const std::string baseline = last ? *last : inserted;
    clock::time_point changed{};
    bool settling = false;  // a change was seen and no comparison made since
    const auto began = clock::now();

    for (;;) {
        if (clock::now() - began >= t.autolearn_watch) return;
        std::this_thread::sleep_for(t.autolearn_poll);
        auto text = read_focused_text(app);
        if (!text) return;
        // Any change, including the first successful read after an unreadable one, restarts the
        // settle timer, so no text is compared while the user may still be typing.
        if (!last || *text != *last) {
            last = text;
            changed = clock::now();
            settling = true;
            continue;
        }
        if (!settling || clock::now() - changed <= t.autolearn_settle) continue;

        // Taken before learning, so the message is dropped if a new dictation starts while the
        // pairs are being written.
        const uint64_t session = SESSION_COUNTER.load();
        if (comparable(text::char_count(baseline), text::char_count(*text))) {
            auto pairs = extract_corrections(diff_words(baseline, *text), baseline, *text,
                                             kWatchMinRatio, kWatchMaxPairs);
            if (!pairs.empty()) {
                auto learned = learn_pairs(app, pairs);
                if (!learned.empty()) {
                    show_learned(app, learned_message(learned), session);
                    return;
                }
            }
        }
        settling = false;  // a further edit is needed before the next comparison
    }
}

bool start_autolearn_watch(const AppHandle& app, const std::string& inserted) {
    try {
        // std::thread copies app and inserted, so the detached watcher keeps no reference to the
        // caller's objects.
        std::thread(autolearn_watch, app, inserted).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace pelka
