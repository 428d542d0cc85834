// Which chords paste and copy in the target window. Terminal emulators read
// Ctrl+V and Ctrl+C as control characters (^V, an interrupt), so they are known by
// their window class and get their own chords; every other window gets Ctrl+V and
// Ctrl+C.
#pragma once

#include <optional>
#include <string_view>

#include "platform/key_injector.h"

namespace pelka {

enum class TerminalKind {
    None,       // not a terminal: Ctrl+V, Ctrl+C
    Clipboard,  // pastes the clipboard on Ctrl+Shift+V, copies on Ctrl+Shift+C
    Primary,    // pastes the PRIMARY selection on Shift+Insert; what is selected is PRIMARY
};

// The kind of terminal a window class names. Either part of the class may name it
// (the instance is often changed by the user, the class by a few launchers); case
// does not matter.
TerminalKind terminal_kind(std::string_view instance, std::string_view class_name);

struct InsertionChords {
    platform::KeyChord paste;
    // None: no chord copies; the selection is read from PRIMARY instead.
    std::optional<platform::KeyChord> copy;
    // Paste: the text goes on PRIMARY as well as the clipboard.
    bool primary = false;
};

InsertionChords insertion_chords(TerminalKind kind);

}  // namespace pelka
