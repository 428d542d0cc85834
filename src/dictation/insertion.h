// Delivering text into the target window through the clipboard and a paste chord,
// and reading its selection through a copy chord. Both block for their pauses.
// Terminal emulators get the chords that paste and copy there (terminal_chords.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"
#include "dictation/terminal_chords.h"
#include "platform/desktop.h"
#include "platform/foreground.h"

namespace pelka {

struct InsertionTimings {
    int clipboard_attempts = 6;
    std::chrono::milliseconds clipboard_retry{5};
    // Between putting the text on the clipboard and the paste chord.
    std::chrono::milliseconds before_paste{45};
    // Between activating the target and the copy chord, and after the chord.
    std::chrono::milliseconds before_copy{60};
    std::chrono::milliseconds after_copy{150};
    // How long a chord waits for the user to let go of Alt, Shift or Super (still
    // held from a hotkey such as Ctrl+Alt+K), which would turn Ctrl+V into another
    // chord; after this it is pressed anyway.
    std::chrono::milliseconds modifiers_release_wait{1000};
    std::chrono::milliseconds modifiers_poll{10};
};

// The kind of terminal the chords go to: `target`, or without one the window that
// has the focus now. None when the window's class cannot be read.
TerminalKind chord_target_kind(const platform::Desktop& desktop,
                               std::optional<platform::WindowId> target);

// Activates `target` (when given), puts `text` on the clipboard (and on PRIMARY for
// a terminal that pastes that) and presses the window's paste chord (Ctrl+V
// elsewhere) once the user's other modifiers are up. A clipboard failure is
// answered before any key is pressed.
Result<void> paste_text(const platform::Desktop& desktop, std::optional<platform::WindowId> target,
                        const std::string& text, const InsertionTimings& timings = {});

// Activates `target` (when given), presses the window's copy chord (Ctrl+C
// elsewhere) and answers the clipboard's text, or nothing when it holds no text or
// only white space. A terminal whose selection is PRIMARY gets no chord: PRIMARY
// is read instead.
std::optional<std::string> copy_selection_task(const platform::Desktop& desktop,
                                               std::optional<platform::WindowId> target,
                                               const InsertionTimings& timings = {});

}  // namespace pelka
