/*
 * Chooses paste and copy chords by window class. terminal_kind looks the class name up first, then
 * the instance, in a fixed table of terminal emulators compared ASCII-case-blind. insertion_chords
 * turns the resulting kind into chords. A window matching no row gets Ctrl+V and Ctrl+C.
 */
#include "dictation/terminal_chords.h"

#include <algorithm>

namespace pelka {

namespace {

struct KnownTerminal {
    std::string_view name;  // lower-case
    TerminalKind kind;
};

constexpr TerminalKind kClip = TerminalKind::Clipboard;
constexpr TerminalKind kPrimary = TerminalKind::Primary;

// Window class names (either WM_CLASS part, lower-cased) of terminal emulators.
constexpr KnownTerminal kKnownTerminals[] = {
    // VTE-based
    {"gnome-terminal", kClip},
    {"gnome-terminal-server", kClip},
    {"kgx", kClip},
    {"org.gnome.console", kClip},
    {"ptyxis", kClip},
    {"org.gnome.ptyxis", kClip},
    {"xfce4-terminal", kClip},
    {"mate-terminal", kClip},
    {"tilix", kClip},
    {"com.gexperts.tilix", kClip},
    {"terminator", kClip},
    {"lxterminal", kClip},
    {"guake", kClip},
    {"tilda", kClip},
    {"sakura", kClip},
    {"roxterm", kClip},
    {"io.elementary.terminal", kClip},
    {"deepin-terminal", kClip},
    // Qt-based
    {"konsole", kClip},
    {"yakuake", kClip},
    {"qterminal", kClip},
    {"cool-retro-term", kClip},
    // Others with Ctrl+Shift+V
    {"terminology", kClip},
    {"kitty", kClip},
    {"alacritty", kClip},
    {"org.wezfurlong.wezterm", kClip},
    {"wezterm", kClip},
    {"com.mitchellh.ghostty", kClip},
    {"ghostty", kClip},
    {"hyper", kClip},
    {"tabby", kClip},
    // PRIMARY on Shift+Insert
    {"xterm", kPrimary},
    {"uxterm", kPrimary},
    {"urxvt", kPrimary},
    {"rxvt", kPrimary},
    {"rxvt-unicode", kPrimary},
    {"st", kPrimary},
    {"st-256color", kPrimary},
    {"stterm", kPrimary},
};

// Lower-cases only A–Z in `a`; `lower` must already be lower-case, and other bytes, including
// UTF-8 ones, must match exactly. "Konsole" matches "konsole", while "KONSOLE " fails on length
// first.
bool same_ascii_case_blind(std::string_view a, std::string_view lower) {
    return a.size() == lower.size() &&
           std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
           });
}

std::optional<TerminalKind> known(std::string_view name) {
    // An empty name never matches.
    if (name.empty()) return std::nullopt;
    // Linear scan; the first equal row decides.
    for (const KnownTerminal& t : kKnownTerminals) {
        if (same_ascii_case_blind(name, t.name)) return t.kind;
    }
    return std::nullopt;
}

}  // namespace

TerminalKind terminal_kind(std::string_view instance, std::string_view class_name) {
    // The class name is tested before the instance, so when both are known the class wins:
    // instance "xterm" with class "kitty" gives Clipboard.
    if (auto k = known(class_name)) return *k;
    if (auto k = known(instance)) return *k;
    return TerminalKind::None;
}

InsertionChords insertion_chords(TerminalKind kind) {
    using platform::KeyChord;
    switch (kind) {
        case TerminalKind::Clipboard:
            // The last member is false, so pasted text goes on the clipboard only.
            return {KeyChord{true, true, 'v'}, KeyChord{true, true, 'c'}, false};
        case TerminalKind::Primary:
            // A selection in these terminals is PRIMARY already; Ctrl+C would
            // interrupt the program running there.
            return {KeyChord{false, true, KeyChord::kInsert}, std::nullopt, true};
        case TerminalKind::None:
            // None leaves the switch and falls to the plain Ctrl chords below, as does any value
            // outside the enum.
            break;
    }
    return {platform::ctrl_key('v'), platform::ctrl_key('c'), false};
}

}  // namespace pelka
