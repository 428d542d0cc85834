#include "dictation/insertion.h"

#include <thread>

#include "base/text.h"
#include "platform/clipboard.h"
#include "platform/key_injector.h"

namespace pelka {

namespace {

void activate(const platform::Desktop& d, std::optional<platform::WindowId> target) {
    if (target && d.foreground) (void)d.foreground->activate(*target);
}

}  // namespace

Result<void> paste_text(const platform::Desktop& desktop, std::optional<platform::WindowId> target,
                        const std::string& text, const InsertionTimings& timings) {
    activate(desktop, target);
    if (!desktop.clipboard) return Error("no clipboard");
    Result<void> put = Error("clipboard not opened");
    for (int attempt = 0; attempt < timings.clipboard_attempts; ++attempt) {
        if (attempt) std::this_thread::sleep_for(timings.clipboard_retry);
        put = desktop.clipboard->set_text(text);
        if (put) break;
    }
    if (!put) return put;
    std::this_thread::sleep_for(timings.before_paste);
    if (desktop.keys) (void)desktop.keys->ctrl_chord('v');
    return ok();
}

std::optional<std::string> copy_selection_task(const platform::Desktop& desktop,
                                               std::optional<platform::WindowId> target,
                                               const InsertionTimings& timings) {
    activate(desktop, target);
    std::this_thread::sleep_for(timings.before_copy);
    if (desktop.keys) (void)desktop.keys->ctrl_chord('c');
    std::this_thread::sleep_for(timings.after_copy);
    if (!desktop.clipboard) return std::nullopt;
    // No retry here: a clipboard without text reads the same as one that could not
    // be read, and the copied owner answers within the read's own time-out.
    std::optional<std::string> copied = desktop.clipboard->text();
    if (!copied) return std::nullopt;
    if (auto nul = copied->find('\0'); nul != std::string::npos) copied->resize(nul);
    if (text::is_blank(*copied)) return std::nullopt;
    return copied;
}

}  // namespace pelka
