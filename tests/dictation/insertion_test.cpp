/*
 * Tests paste_text and copy_selection_task against a fake foreground, clipboard and key injector
 * wired into a platform::Desktop. The tests check which window is activated, which chord is
 * pressed, and what the clipboard and PRIMARY hold at the moment of that chord. Each test builds
 * fresh Fakes, and fast() zeroes the waits, so only retry counts and key order decide the outcome.
 * One test sets the shared PRESSED_KEYS from the test thread while a paste or copy runs on
 * another, and it clears that set at its end so later tests see no held keys.
 */
#include "dictation/insertion.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dictation/hotkey.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/fake_key_injector.h"

namespace pelka {
namespace {

// The Desktop stores pointers to the three fakes, so it is declared after them and built once they
// exist; its last two slots stay null.
struct Fakes {
    platform::FakeForeground foreground;
    platform::FakeClipboard clipboard;
    platform::FakeKeyInjector keys;
    platform::Desktop desktop{&foreground, &clipboard, &keys, nullptr, nullptr};
};

// Zeroes every wait these tests would otherwise sleep through. modifiers_poll keeps its default,
// and the one test that lets the release wait run sets the poll itself.
InsertionTimings fast() {
    InsertionTimings t;
    t.clipboard_retry = std::chrono::milliseconds(0);
    t.before_paste = t.before_copy = t.after_copy = std::chrono::milliseconds(0);
    t.modifiers_release_wait = std::chrono::milliseconds(0);
    return t;
}

TEST(PasteText, ActivatesPutsTextAndPressesCtrlV) {
    Fakes f;
    f.clipboard.put("earlier");
    std::string seen_at_chord;
    // The hook runs when the chord is pressed, so it records the clipboard as the target program
    // would paste it, proving the text was put there before Ctrl+V.
    f.keys.on_chord = [&](char) { seen_at_chord = f.clipboard.text().value_or(""); };
    // Multi-byte UTF-8 text must reach the clipboard byte for byte.
    ASSERT_TRUE(paste_text(f.desktop, platform::WindowId{9}, "Příliš žluťoučký kůň", fast()));
    EXPECT_EQ(f.foreground.activated(), std::vector<platform::WindowId>{9});
    EXPECT_EQ(f.keys.chords(), "v");
    EXPECT_EQ(seen_at_chord, "Příliš žluťoučký kůň");
    EXPECT_EQ(f.clipboard.text(), "Příliš žluťoučký kůň");  // not restored
}

TEST(PasteText, WithoutTargetLeavesTheFocusAlone) {
    Fakes f;
    ASSERT_TRUE(paste_text(f.desktop, std::nullopt, "x", fast()));
    EXPECT_TRUE(f.foreground.activated().empty());
    EXPECT_EQ(f.keys.chords(), "v");
}

TEST(PasteText, BusyClipboardIsRetriedAndAFailurePressesNoKey) {
    Fakes f;
    // With failures_left = 5, the sixth put succeeds (set_calls = 6). With 6, every try fails, so
    // paste_text gives up after six attempts, returns false and presses nothing.
    f.clipboard.failures_left = 5;
    ASSERT_TRUE(paste_text(f.desktop, std::nullopt, "x", fast()));
    EXPECT_EQ(f.clipboard.set_calls, 6);
    Fakes g;
    g.clipboard.failures_left = 6;
    EXPECT_FALSE(paste_text(g.desktop, std::nullopt, "x", fast()));
    EXPECT_EQ(g.keys.chords(), "");
}

// The user still holds Alt from a Ctrl+Alt+K hotkey: the chord waits until it is up
// (or until the wait's end), for the paste and for the copy alike.
TEST(PasteText, ChordsWaitForTheUsersModifiersToGoUp) {
    // Writes under the same mutex the chord wait reads through, so the running task sees each
    // change whole.
    const auto held = [](std::initializer_list<uint32_t> vks) {
        std::lock_guard lk(PRESSED_KEYS.mutex);
        PRESSED_KEYS.value = vks;
    };
    for (char chord : {'v', 'c'}) {
        SCOPED_TRACE(chord);
        Fakes f;
        f.clipboard.put("vybráno");
        InsertionTimings t = fast();
        t.modifiers_release_wait = std::chrono::seconds(60);
        t.modifiers_poll = std::chrono::milliseconds(1);
        held({162, 164});  // Ctrl and Alt
        auto done = std::async(std::launch::async, [&] {
            if (chord == 'v') {
                (void)paste_text(f.desktop, std::nullopt, "x", t);
            } else {
                (void)copy_selection_task(f.desktop, std::nullopt, t);
            }
        });
        // With a 60 s wait and Alt still held, the task is blocked after 100 ms and no key has
        // been sent yet.
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        EXPECT_EQ(f.keys.chords(), "");
        held({162});  // Alt up; the user's Ctrl does not matter
        // Blocks until the task finishes; an exception thrown on the task thread would surface
        // here.
        done.get();
        EXPECT_EQ(f.keys.chords(), std::string(1, chord));
    }
    // A modifier that never goes up delays the chord by the wait alone.
    Fakes f;
    InsertionTimings t = fast();
    // The wait alone bounds the delay: after 20 ms the chord is pressed anyway and the paste
    // reports success.
    t.modifiers_release_wait = std::chrono::milliseconds(20);
    held({160});
    ASSERT_TRUE(paste_text(f.desktop, std::nullopt, "x", t));
    EXPECT_EQ(f.keys.chords(), "v");
    // Clears the shared set so no later test starts with a key held.
    held({});
}

// The cases cover whitespace kept as is, whitespace only (a no-break space counts as blank) giving
// nothing, an empty clipboard giving nothing, and an embedded NUL cutting the answer to "ab".
TEST(CopySelection, AnswersTheClipboardAfterCtrlC) {
    struct Case {
        std::optional<std::string> clipboard;
        std::optional<std::string> answer;
    } cases[] = {
        {"  vybraný text \n", "  vybraný text \n"},
        {" \n\t\u00a0", std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (auto& c : cases) {
        Fakes f;
        // Stands in for the target program answering Ctrl+C by filling the clipboard.
        f.keys.on_chord = [&](char) { f.clipboard.put(c.clipboard); };
        EXPECT_EQ(copy_selection_task(f.desktop, platform::WindowId{3}, fast()), c.answer);
        EXPECT_EQ(f.keys.chords(), "c");
        EXPECT_EQ(f.foreground.activated(), std::vector<platform::WindowId>{3});
    }
}

// The target's window class picks the chords; without a target, the focused
// window's does.
TEST(PasteText, TerminalsGetTheirPasteChordAndPrimaryWhereTheyPasteIt) {
    // chords is the injector's record: "v" for Ctrl+V, or a bracketed chord name. primary tells
    // whether the text must also be on PRIMARY when that chord fires.
    struct Case {
        std::optional<platform::WindowClass> cls;
        bool with_target;
        const char* chords;
        bool primary;
    } cases[] = {
        {std::nullopt, true, "v", false},
        {platform::WindowClass{"gedit", "Gedit"}, true, "v", false},
        {platform::WindowClass{"gnome-terminal-server", "Gnome-terminal"}, true, "[ctrl+shift+v]",
         false},
        {platform::WindowClass{"konsole", "konsole"}, false, "[ctrl+shift+v]", false},
        {platform::WindowClass{"xterm", "XTerm"}, true, "[shift+insert]", true},
        {platform::WindowClass{"urxvt", "URxvt"}, false, "[shift+insert]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chords);
        Fakes f;
        // The focused window is 5 and the target is 9; giving the class to one or the other shows
        // which window's class picks the chord.
        f.foreground.set_active(platform::WindowInfo{5, "focused", 0, ""});
        if (c.cls) f.foreground.set_class(c.with_target ? 9 : 5, *c.cls);
        // PRIMARY starts with older text, so primary_at_chord shows whether the paste replaced it.
        f.clipboard.put_primary("vybráno dříve");
        std::string clipboard_at_chord, primary_at_chord;
        f.keys.on_chord = [&](char) {
            clipboard_at_chord = f.clipboard.text().value_or("");
            primary_at_chord = f.clipboard.primary_text().value_or("");
        };
        std::optional<platform::WindowId> target;
        if (c.with_target) target = 9;
        ASSERT_TRUE(paste_text(f.desktop, target, "ls -la ~/Dokumenty", fast()));
        EXPECT_EQ(f.keys.chords(), c.chords);
        EXPECT_EQ(clipboard_at_chord, "ls -la ~/Dokumenty");
        EXPECT_EQ(primary_at_chord, c.primary ? "ls -la ~/Dokumenty" : "vybráno dříve");
    }
}

// Shift+Insert without our text on PRIMARY would paste the old selection.
TEST(PasteText, PrimaryThatCannotBeTakenPressesNoKey) {
    // PRIMARY is retried like the clipboard: six failures abort before any key is pressed, while
    // five still leave a sixth attempt that succeeds.
    Fakes f;
    f.foreground.set_class(9, {"xterm", "XTerm"});
    f.clipboard.primary_failures_left = 6;
    EXPECT_FALSE(paste_text(f.desktop, platform::WindowId{9}, "x", fast()));
    EXPECT_EQ(f.keys.chords(), "");
    Fakes g;
    g.foreground.set_class(9, {"xterm", "XTerm"});
    g.clipboard.primary_failures_left = 5;
    ASSERT_TRUE(paste_text(g.desktop, platform::WindowId{9}, "x", fast()));
    EXPECT_EQ(g.keys.chords(), "[shift+insert]");
}

// Tilix is treated as a terminal: its copy chord is Ctrl+Shift+C, and the answer still comes from
// the clipboard.
TEST(CopySelection, TerminalsCopyWithTheirChordOrReadPrimary) {
    {
        Fakes f;
        f.foreground.set_class(3, {"tilix", "Tilix"});
        f.keys.on_chord = [&](char) { f.clipboard.put("git status"); };
        EXPECT_EQ(copy_selection_task(f.desktop, platform::WindowId{3}, fast()), "git status");
        EXPECT_EQ(f.keys.chords(), "[ctrl+shift+c]");
    }
    // xterm: no key at all (Ctrl+C would interrupt its program); its selection
    // is PRIMARY, and the clipboard is left alone.
    struct Case {
        std::optional<std::string> primary;
        std::optional<std::string> answer;
    } cases[] = {
        {" make -j4 ", " make -j4 "},
        {"  \n", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // Each case checks that PRIMARY is read as is or counts as nothing when blank, that "schránka"
    // stays on the clipboard, and that the target is still activated.
    for (auto& c : cases) {
        Fakes f;
        f.foreground.set_class(3, {"xterm", "XTerm"});
        f.clipboard.put("schránka");
        f.clipboard.put_primary(c.primary);
        EXPECT_EQ(copy_selection_task(f.desktop, platform::WindowId{3}, fast()), c.answer);
        EXPECT_EQ(f.keys.chords(), "");
        EXPECT_EQ(f.clipboard.text(), "schránka");
        EXPECT_EQ(f.foreground.activated(), std::vector<platform::WindowId>{3});
    }
}

// No hook fills the clipboard on the chord, so the answer is whatever it held before, here "old".
TEST(CopySelection, NothingCopiedAnswersWhatTheClipboardHeld) {
    Fakes f;
    f.clipboard.put("old");
    EXPECT_EQ(copy_selection_task(f.desktop, std::nullopt, fast()), "old");
}

}  // namespace
}  // namespace pelka
