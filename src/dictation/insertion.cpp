#include "dictation/insertion.h"

#include <thread>

#include "base/text.h"
#include "dictation/hotkey.h"
#include "platform/clipboard.h"
#include "platform/key_injector.h"

namespace pelka {

namespace {

void activate(const platform::Desktop& d, std::optional<platform::WindowId> target) {
    if (target && d.foreground) (void)d.foreground->activate(*target);
}

bool other_modifier_held() {
    // Shift, Alt (AltGr too) and Super, left and right; our own Ctrl does no harm.
    static constexpr uint32_t kModifiers[] = {160, 161, 164, 165, 91, 92};
    std::lock_guard lk(PRESSED_KEYS.mutex);
    for (uint32_t vk : kModifiers) {
        if (PRESSED_KEYS.value.count(vk)) return true;
    }
    return false;
}

// Our chord goes out as the user's keys stand: a modifier still held from the
// hotkey would make Ctrl+V into Ctrl+Alt+V, which pastes nothing.
void wait_for_modifiers_up(const InsertionTimings& timings) {
    const auto until = std::chrono::steady_clock::now() + timings.modifiers_release_wait;
    while (other_modifier_held() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(timings.modifiers_poll);
    }
}

// Another program may hold the selection for a moment: a few attempts.
template <class Put>
Result<void> put_with_retries(const InsertionTimings& timings, Put put) {
    Result<void> done = Error("clipboard not opened");
    for (int attempt = 0; attempt < timings.clipboard_attempts; ++attempt) {
        if (attempt) std::this_thread::sleep_for(timings.clipboard_retry);
        done = put();
        if (done) break;
    }
    return done;
}

std::optional<std::string> selection_text(std::optional<std::string> copied) {
    if (!copied) return std::nullopt;
    if (auto nul = copied->find('\0'); nul != std::string::npos) copied->resize(nul);
    if (text::is_blank(*copied)) return std::nullopt;
    return copied;
}

}  // namespace

TerminalKind chord_target_kind(const platform::Desktop& desktop,
                               std::optional<platform::WindowId> target) {
    if (!desktop.foreground) return TerminalKind::None;
    if (!target) {
        auto active = desktop.foreground->active_window();
        if (!active) return TerminalKind::None;
        target = active->id;
    }
    auto cls = desktop.foreground->window_class(*target);
    if (!cls) return TerminalKind::None;
    return terminal_kind(cls->instance, cls->class_name);
}

Result<void> paste_text(const platform::Desktop& desktop, std::optional<platform::WindowId> target,
                        const std::string& text, const InsertionTimings& timings) {
    activate(desktop, target);
    const InsertionChords chords = insertion_chords(chord_target_kind(desktop, target));
    if (!desktop.clipboard) return Error("no clipboard");
    platform::Clipboard& clip = *desktop.clipboard;
    if (auto put = put_with_retries(timings, [&] { return clip.set_text(text); }); !put) return put;
    // Shift+Insert would paste whatever PRIMARY held before: no key without it.
    if (chords.primary) {
        auto put = put_with_retries(timings, [&] { return clip.set_primary_text(text); });
        if (!put) return put;
    }
    std::this_thread::sleep_for(timings.before_paste);
    wait_for_modifiers_up(timings);
    if (desktop.keys) (void)desktop.keys->chord(chords.paste);
    return ok();
}

std::optional<std::string> copy_selection_task(const platform::Desktop& desktop,
                                               std::optional<platform::WindowId> target,
                                               const InsertionTimings& timings) {
    activate(desktop, target);
    const InsertionChords chords = insertion_chords(chord_target_kind(desktop, target));
    if (!chords.copy) {
        // The terminal's selection is PRIMARY already, and no chord copies there.
        if (!desktop.clipboard) return std::nullopt;
        return selection_text(desktop.clipboard->primary_text());
    }
    std::this_thread::sleep_for(timings.before_copy);
    wait_for_modifiers_up(timings);
    if (desktop.keys) (void)desktop.keys->chord(*chords.copy);
    std::this_thread::sleep_for(timings.after_copy);
    if (!desktop.clipboard) return std::nullopt;
    // No retry here: a clipboard without text reads the same as one that could not
    // be read, and the copied owner answers within the read's own time-out.
    return selection_text(desktop.clipboard->text());
}

}  // namespace pelka
