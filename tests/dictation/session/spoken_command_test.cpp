// The spoken-command road: the selection rewritten by the backend and pasted over it.
#include "dictation/spoken_command.h"

#include <gmock/gmock.h>

#include "dictation/dictation_session.h"
#include "session_fixture.h"

namespace pelka::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test here starts with command mode on, a Groq key, a scripted Groq transcript that opens
// with a command prefix, a one-second tone as the take and a started recorder. The clipboard is
// left holding "tajné heslo", so any test can check that this earlier content is never sent or
// pasted.
class CommandTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        config().command_mode = true;
        config().groq_key = "gk";
        // The transcript "Příkaz: zkrať to" gives the instruction "zkrať to", which the full
        // dictation below sends as the command request's "instruction" field.
        server.always("POST", "/openai/v1/audio/transcriptions", groq_text("Příkaz: zkrať to"));
        recorder.take = tone(1.0);
        start_recorder();
        clipboard.put("tajné heslo");  // what the clipboard held before the dictation
    }
    // The target window copies `selected` when it gets Ctrl+C.
    void select(const std::string& selected) {
        keys.on_chord = [this, selected](char c) {
            if (c == 'c') clipboard.put(selected);
        };
    }
    // Gathers the body of every request to the command endpoint in arrival order, so ElementsAre
    // checks both the content and that exactly one request went out.
    std::vector<std::string> command_bodies() {
        std::vector<std::string> out;
        for (auto& r : server.requests_to("/api/pelka/command")) out.push_back(r.body);
        return out;
    }
};

TEST_F(CommandTest, SelectionIsRewrittenAndPastedOverItself) {
    select("dlouhý text o ničem");
    // The answer has spaces around it, and the clipboard is later expected to hold "Krátce.", so
    // the answer is trimmed before it is pasted.
    server.always("POST", "/api/pelka/command", standin::Reply{200, R"({"text":"  Krátce. "})"});

    // A whole dictation runs here: the take, its Groq transcription, detection of the prefix, and
    // then the command road.
    dictation_session(begin_take());

    EXPECT_THAT(command_bodies(),
                ElementsAre(R"({"instruction":"zkrať to","text":"dlouhý text o ničem"})"));
    EXPECT_EQ(server.requests_to("/api/pelka/command")[0].header("authorization"), "Bearer tok-1");
    // "cv" means one copy chord read the selection and one paste chord replaced it, and nothing
    // else was typed.
    EXPECT_EQ(keys.chords(), "cv");
    EXPECT_EQ(clipboard.text(), "Krátce.");
    EXPECT_THAT(states(), ElementsAre("\"cleanup\"", "\"cleanup\"", "\"done\""));
    EXPECT_FALSE(state->busy->load());
    // A spoken command leaves the history empty, so its answer is not recorded as a dictation.
    EXPECT_TRUE(state->history->value.empty());
}

// In a terminal the selection comes by its own chord, or straight from PRIMARY
// (xterm), and the answer is pasted with the terminal's paste chord.
TEST_F(CommandTest, TerminalSelectionIsRewrittenWithTheTerminalsChords) {
    // Each case pairs a window class with the chords expected after those already typed. The
    // gnome-terminal case copies and pastes with Shift added. The xterm case has no copy chord:
    // its selection is read from PRIMARY, and it only pastes with Shift+Insert.
    struct Case {
        platform::WindowClass cls;
        const char* chords;
    } cases[] = {
        {{"gnome-terminal-server", "Gnome-terminal"}, "[ctrl+shift+c][ctrl+shift+v]"},
        {{"xterm", "XTerm"}, "[shift+insert]"},
    };
    server.always("POST", "/api/pelka/command", standin::Reply{200, R"({"text":"ls -la"})"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chords);
        // Window 42 gets the class, and run_spoken_command is called with the same id, so the
        // chords are chosen from this window's class.
        foreground.set_class(42, c.cls);
        clipboard.put("tajné heslo");
        clipboard.put_primary("vypiš soubory");
        select("vypiš soubory");
        // Requests are cleared so that command_bodies sees only this iteration's request.
        server.clear_requests();
        // busy is set as a running dictation would set it, and the command is expected to clear it
        // when it ends.
        state->busy->store(true);
        // Chords pile up across iterations, so the expectation compares only what this run
        // appended.
        const std::string before = keys.chords();

        run_spoken_command(app, config(), 42, "přelož do shellu");

        EXPECT_THAT(command_bodies(),
                    ElementsAre(R"({"instruction":"přelož do shellu","text":"vypiš soubory"})"));
        EXPECT_EQ(keys.chords(), before + c.chords);
        EXPECT_FALSE(state->busy->load());
    }
}

// A copy chord that copies nothing must not pass off the clipboard's old
// content (perhaps a password) as the selection, nor send it anywhere.
TEST_F(CommandTest, NothingSelectedSendsNothing) {
    // Case 1 makes the first clipboard write fail. The old content must still not come back as a
    // selection.
    for (int failures : {0, 1}) {  // 1: the clipboard could not be emptied first
        SCOPED_TRACE(failures);
        // Clearing the shell's recorded events lets states() see only this iteration.
        shell.clear();
        clipboard.put("tajné heslo");
        clipboard.failures_left = failures;
        state->busy->store(true);

        auto selection = copy_fresh_selection(app, 42);
        EXPECT_EQ(selection, std::nullopt);
        run_spoken_command(app, config(), 42, "zkrať to");

        EXPECT_TRUE(command_bodies().empty());
        // Only "done" appears, with no "cleanup", so no rewrite was started.
        EXPECT_THAT(states(), ElementsAre("\"done\""));
        // No 'v' in the chords means nothing was pasted, with or without a modifier.
        EXPECT_EQ(keys.chords().find('v'), std::string::npos);
        EXPECT_FALSE(state->busy->load());
    }
}

// A failed rewrite leaves the selection in place and says why.
TEST_F(CommandTest, FailedRewritePastesNothingAndShowsTheErrorClass) {
    // Each case scripts one way for the rewrite to fail, and code is the error class the shell is
    // expected to receive, as a JSON string.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* code;
    } cases[] = {
        {"server error",
         [&] {
             server.always("POST", "/api/pelka/command", standin::Reply{500, R"({"text":"x"})"});
         },
         "\"server\""},
        {"refused sign-in",
         [&] {
             server.always("POST", "/api/pelka/command", standin::Reply{401, "{}"});
         },
         "\"auth\""},
        {"no text",
         [&] {
             // A 200 reply without a "text" field is reported with the same "server" class as an
             // HTTP 500.
             server.always("POST", "/api/pelka/command", standin::Reply{200, R"({"t":1})"});
         },
         "\"server\""},
        {"no server", [&] { config().backend_url = "http://127.0.0.1:9"; }, "\"net\""},
    };
    select("můj text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.clear();
        // Removing the previous reply script lets arrange set this case's reply alone. The "no
        // server" case changes backend_url, and it comes last, so it does not affect the cases
        // before it.
        server.clear_scripts();
        c.arrange();
        state->busy->store(true);
        (void)shell.show("overlay");
        std::string before = keys.chords();

        run_spoken_command(app, config(), 42, "zkrať to");

        EXPECT_EQ(keys.chords(), before + "c");  // copied, never pasted
        EXPECT_THAT(states(), ElementsAre("\"cleanup\"", "\"error\""));
        EXPECT_THAT(errors(), ElementsAre(c.code));
        EXPECT_FALSE(state->busy->load());
        // The overlay shown just before the run must be hidden once the command fails.
        EXPECT_FALSE(shell.visible("overlay"));
    }
    // At least one failure logs its class in brackets, here from the HTTP 500 or the missing-text
    // case.
    EXPECT_THAT(log_text(), HasSubstr("spoken command failed [server]"));
}

// A whitespace-only answer counts as no answer. There is no error and no paste, only the copy
// chord, and the state stops at "cleanup" without "done".
TEST_F(CommandTest, BlankAnswerPastesNothingAndAnnouncesNothing) {
    select("text");
    server.always("POST", "/api/pelka/command", standin::Reply{200, R"({"text":"   "})"});
    state->busy->store(true);
    run_spoken_command(app, config(), 42, "zkrať to");
    EXPECT_THAT(states(), ElementsAre("\"cleanup\""));
    EXPECT_EQ(keys.chords(), "c");
    EXPECT_FALSE(state->busy->load());
}

}  // namespace
}  // namespace pelka::testing
