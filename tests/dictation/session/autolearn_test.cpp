// Correction learning after a dictation: the watched field, the timings' rules
// and what a learned word does.
#include "dictation/autolearn.h"

#include <gmock/gmock.h>

#include "platform/fake/fake_focused_text.h"
#include "session_fixture.h"

namespace pelka::testing {
namespace {

using ::testing::ElementsAre;

class AutolearnTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_focused_text_reader(&field);
    }
    void TearDown() override {
        set_focused_text_reader(nullptr);
        SessionTest::TearDown();
    }
    // The watcher on a thread; the user edits the field meanwhile.
    void watch_while(const std::string& inserted, const std::function<void()>& user) {
        std::thread w([&] { autolearn_watch(app, inserted); });
        user();
        w.join();
    }
    // The user's edit, made once the watcher has taken its first look at the
    // field: that look is what the edit is compared with.
    void edit_after_first_look(const std::string& text) {
        for (int i = 0; i < 10000 && field.reads() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(field.reads(), 0u) << "the watcher never looked at the field";
        field.set(text);
    }
    // A watch that ends only by learning: a loaded machine cannot outlast it.
    void watch_until_learned() {
        DictationTimings t = dictation_timings();
        t.autolearn_watch = std::chrono::seconds(60);
        set_dictation_timings(t);
    }
    platform::FakeFocusedText field;
};

TEST_F(AutolearnTest, SettledEditTeachesTheDictionary) {
    watch_until_learned();
    field.set("Dobrý den pane Novak");
    (void)shell.show("overlay");
    watch_while("Dobrý den pane Novak", [&] { edit_after_first_look("Dobrý den pane Novák"); });
    ASSERT_EQ(state->dictionary->value.size(), 1u);
    EXPECT_EQ(state->dictionary->value[0].to, "Novák");
    EXPECT_THAT(shell.payloads_of("pelka://learned"),
                ElementsAre(R"([{"from":"Novak","to":"Novák"}])"));
    EXPECT_THAT(shell.payloads_of("pelka://partial"),
                ElementsAre(R"({"final":"Naučeno: Novak → Novák","partial":""})"));
    EXPECT_THAT(states(), ElementsAre("\"done\""));
    EXPECT_FALSE(shell.visible("overlay"));
    std::ifstream saved(state->dictionary_path);
    EXPECT_TRUE(saved.good());
}

TEST_F(AutolearnTest, EditsThatAreNotCorrectionsTeachNothing) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"praha je krásná", "Praha je krásná"},              // letter case only
        {"jede vlak", "jede vlek"},                          // too much of the text changed
        {"jedna dva tři čtyři", "jeden dvě tři čtyři pět"},  // words added
        {"ab", "ac"},                                        // too short to compare
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        field.set(c.before);
        DictationTimings t = dictation_timings();
        t.autolearn_watch = std::chrono::milliseconds(150);
        set_dictation_timings(t);
        watch_while(c.before, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            field.set(c.after);
        });
        EXPECT_TRUE(state->dictionary->value.empty());
        EXPECT_TRUE(shell.payloads_of("pelka://learned").empty());
    }
}

// A dictation that begins while the message is on screen keeps its overlay.
TEST_F(AutolearnTest, NewerDictationKeepsItsOverlay) {
    // The newer dictation begins the moment the message is sent.
    struct NewerDictationShell : RecordingShell {
        Result<void> emit(std::string_view event, std::string payload_json) override {
            auto sent = RecordingShell::emit(event, std::move(payload_json));
            if (event == "pelka://partial") SESSION_COUNTER.fetch_add(1);
            return sent;
        }
    } newer;
    newer.add_window("overlay");
    app.shell = &newer;
    watch_until_learned();
    field.set("Dobrý den pane Novak");
    watch_while("Dobrý den pane Novak", [&] { edit_after_first_look("Dobrý den pane Novák"); });
    EXPECT_EQ(newer.payloads_of("pelka://partial").size(), 1u);
    EXPECT_TRUE(newer.visible("overlay"));
}

TEST_F(AutolearnTest, UnreadableFieldEndsWatching) {
    field.set(std::nullopt);
    auto t0 = std::chrono::steady_clock::now();
    autolearn_watch(app, "Dobrý den pane Novak");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(field.reads(), 2u);  // the first look and one poll
}

TEST_F(AutolearnTest, WatcherReadsTheForegroundProgramsField) {
    field.set("x");
    EXPECT_EQ(read_focused_text(app), "x");
    field.set("  \n ");
    EXPECT_EQ(read_focused_text(app), std::nullopt);
    foreground.set_active(std::nullopt);
    field.set("x");
    EXPECT_EQ(read_focused_text(app), std::nullopt);
}

}  // namespace
}  // namespace pelka::testing
