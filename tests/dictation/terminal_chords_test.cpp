/*
 * Table tests for sorting a window by its class pair into three terminal kinds, and for the copy
 * and paste chords of each kind. A known name in either the instance or the class is enough,
 * whatever its case. Names that only start like a terminal's name match nothing. The None and
 * Clipboard kinds each have a paste and a copy chord, while the Primary kind pastes with
 * Shift+Insert and reads the selection from PRIMARY.
 */
#include "dictation/terminal_chords.h"

#include <gtest/gtest.h>

namespace pelka {
namespace {

// WM_CLASS pairs as the programs set them (instance, class).
TEST(TerminalKind, KnownByEitherPartOfTheWindowClass) {
    struct Case {
        const char* instance;
        const char* class_name;
        TerminalKind kind;
    } cases[] = {
        // Ctrl+Shift+V
        {"gnome-terminal-server", "Gnome-terminal", TerminalKind::Clipboard},
        {"xfce4-terminal", "Xfce4-terminal", TerminalKind::Clipboard},
        {"mate-terminal", "Mate-terminal", TerminalKind::Clipboard},
        {"tilix", "Tilix", TerminalKind::Clipboard},
        {"terminator", "Terminator", TerminalKind::Clipboard},
        {"lxterminal", "Lxterminal", TerminalKind::Clipboard},
        {"guake", "Guake", TerminalKind::Clipboard},
        {"tilda", "Tilda", TerminalKind::Clipboard},
        {"kgx", "org.gnome.Console", TerminalKind::Clipboard},
        {"konsole", "konsole", TerminalKind::Clipboard},
        {"yakuake", "yakuake", TerminalKind::Clipboard},
        {"kitty", "kitty", TerminalKind::Clipboard},
        {"Alacritty", "Alacritty", TerminalKind::Clipboard},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", TerminalKind::Clipboard},
        // PRIMARY on Shift+Insert
        {"xterm", "XTerm", TerminalKind::Primary},
        {"uxterm", "UXTerm", TerminalKind::Primary},
        {"urxvt", "URxvt", TerminalKind::Primary},
        {"st-256color", "St", TerminalKind::Primary},
        // One part renamed by the user (xterm -name, kitty --class).
        {"work-shell", "XTerm", TerminalKind::Primary},
        {"kitty", "Notes", TerminalKind::Clipboard},
        {"", "URXVT", TerminalKind::Primary},
        // Not terminals, and names that only begin like one.
        {"pelka_target_app", "Pelka_target_app", TerminalKind::None},
        {"Navigator", "firefox-esr", TerminalKind::None},
        {"gedit", "Gedit", TerminalKind::None},
        {"code", "Code", TerminalKind::None},
        {"xterminal", "XTerminal", TerminalKind::None},
        {"stacer", "Stacer", TerminalKind::None},
        {"", "", TerminalKind::None},
    };
    // The trace names both parts, so a failing row can be found in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + " / " + c.class_name);
        EXPECT_EQ(terminal_kind(c.instance, c.class_name), c.kind);
    }
}

TEST(InsertionChords, EachKindPastesAndCopiesItsOwnWay) {
    auto none = insertion_chords(TerminalKind::None);
    EXPECT_EQ(chord_name(none.paste), "ctrl+v");
    ASSERT_TRUE(none.copy);
    EXPECT_EQ(chord_name(*none.copy), "ctrl+c");
    EXPECT_FALSE(none.primary);

    auto clip = insertion_chords(TerminalKind::Clipboard);
    EXPECT_EQ(chord_name(clip.paste), "ctrl+shift+v");
    ASSERT_TRUE(clip.copy);
    EXPECT_EQ(chord_name(*clip.copy), "ctrl+shift+c");
    EXPECT_FALSE(clip.primary);

    // Never Ctrl+C there: it interrupts the program in the terminal.
    auto primary = insertion_chords(TerminalKind::Primary);
    EXPECT_EQ(chord_name(primary.paste), "shift+insert");
    // With no copy chord, the copy step is skipped for these terminals and the selection comes
    // from PRIMARY.
    EXPECT_FALSE(primary.copy);
    EXPECT_TRUE(primary.primary);
}

}  // namespace
}  // namespace pelka
