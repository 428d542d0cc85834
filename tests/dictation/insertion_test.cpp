#include "dictation/insertion.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/fake_key_injector.h"

namespace pelka {
namespace {

struct Fakes {
    platform::FakeForeground foreground;
    platform::FakeClipboard clipboard;
    platform::FakeKeyInjector keys;
    platform::Desktop desktop{&foreground, &clipboard, &keys, nullptr, nullptr};
};

InsertionTimings fast() {
    InsertionTimings t;
    t.clipboard_retry = std::chrono::milliseconds(0);
    t.before_paste = t.before_copy = t.after_copy = std::chrono::milliseconds(0);
    return t;
}

TEST(PasteText, ActivatesPutsTextAndPressesCtrlV) {
    Fakes f;
    f.clipboard.put("earlier");
    std::string seen_at_chord;
    f.keys.on_chord = [&](char) { seen_at_chord = f.clipboard.text().value_or(""); };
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
    f.clipboard.failures_left = 5;
    ASSERT_TRUE(paste_text(f.desktop, std::nullopt, "x", fast()));
    EXPECT_EQ(f.clipboard.set_calls, 6);
    Fakes g;
    g.clipboard.failures_left = 6;
    EXPECT_FALSE(paste_text(g.desktop, std::nullopt, "x", fast()));
    EXPECT_EQ(g.keys.chords(), "");
}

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
        f.keys.on_chord = [&](char) { f.clipboard.put(c.clipboard); };
        EXPECT_EQ(copy_selection_task(f.desktop, platform::WindowId{3}, fast()), c.answer);
        EXPECT_EQ(f.keys.chords(), "c");
        EXPECT_EQ(f.foreground.activated(), std::vector<platform::WindowId>{3});
    }
}

TEST(CopySelection, NothingCopiedAnswersWhatTheClipboardHeld) {
    Fakes f;
    f.clipboard.put("old");
    EXPECT_EQ(copy_selection_task(f.desktop, std::nullopt, fast()), "old");
}

}  // namespace
}  // namespace pelka
