// The order of a dictation's events, the busy flag and every ending road.
#include "dictation/dictation_session.h"

#include <gmock/gmock.h>

#include "dictation/capture_loop.h"
#include "dictation/overlay_status.h"
#include "recognition/offline_engine.h"
#include "session_fixture.h"
#include "ws_standin.h"

namespace pelka::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(SessionTest, BatchDictationIsPastedRecordedAndAnnounced) {
    server.always("POST", "/openai/v1/audio/transcriptions", groq_text("ahoj brno"));
    config().groq_key = "gk";
    state->dictionary->value = {{"brno", "Brno"}};
    recorder.take = tone(1.0);
    start_recorder();

    dictation_session(begin_take());

    EXPECT_THAT(states(), ElementsAre("\"cleanup\"", "\"done\""));
    EXPECT_FALSE(shell.payloads_of("pelka://level").empty());
    EXPECT_EQ(clipboard.text(), "ahoj Brno");
    EXPECT_EQ(keys.chords(), "v");
    EXPECT_THAT(foreground.activated(), ElementsAre(42u));
    ASSERT_EQ(state->history->value.size(), 1u);
    EXPECT_EQ(state->history->value[0].text, "ahoj Brno");
    EXPECT_FALSE(state->busy->load());
    EXPECT_FALSE(shell.visible("overlay"));
    EXPECT_THAT(log_text(), HasSubstr("[timing] words=2 cleanup_ms="));
}

// The microphone does not start: the recorder is told to stop before the busy
// flag lets the next dictation in, so a stream that opens late never stays on.
class MicStartTest : public SessionTest,
                     public ::testing::WithParamInterface<std::optional<bool>> {};

TEST_P(MicStartTest, ShowsMicAndStopsTheStream) {
    recorder.ack = GetParam();
    start_recorder();
    (void)shell.show("overlay");

    dictation_session(begin_take());

    EXPECT_THAT(states(), ElementsAre("\"error\""));
    EXPECT_THAT(errors(), ElementsAre("\"mic\""));
    EXPECT_FALSE(state->busy->load());
    EXPECT_FALSE(shell.visible("overlay"));
    for (int i = 0; i < 100 && recorder.stops.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(recorder.stops.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(AckFalseOrNone, MicStartTest,
                         ::testing::Values(std::optional<bool>(false), std::optional<bool>()));

TEST_F(SessionTest, UnrecognisedTakeIsKeptAndShownAsSaved) {
    server.always("POST", "/openai/v1/audio/transcriptions",
                  standin::Reply{401, "{\"error\":{\"message\":\"bad key\"}}"});
    config().groq_key = "gk";
    recorder.take = tone(1.0);
    start_recorder();

    dictation_session(begin_take());

    EXPECT_THAT(states(), ElementsAre("\"cleanup\"", "\"error\""));
    EXPECT_THAT(errors(), ElementsAre("\"saved\""));
    EXPECT_EQ(failed_count(), 1u);
    EXPECT_FALSE(state->busy->load());
    EXPECT_TRUE(state->history->value.empty());
    EXPECT_EQ(keys.chords(), "");
    EXPECT_THAT(log_text(), HasSubstr("ASR error [saved]: "));
}

// A stream on the user's own key that fails after the service gave some final
// words: the words are pasted and kept in the history, the failure's own class
// is shown instead of "done", and the take is kept to be sent again.
TEST_F(SessionTest, OwnKeyStreamFailingAfterSomeWordsPastesThemAndShowsItsClass) {
    standin::WsStandin service;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    service.on_frame([answered](standin::WsPeer& p, const standin::WsFrame& f) {
        if (f.kind != standin::WsFrame::Kind::Binary || answered->exchange(true)) return;
        p.send_text(R"({"tokens":[{"text":"Dobrý den","is_final":true}]})");
        p.send_text(R"({"error_code":401,"error_message":"Invalid API key"})");
    });
    RecognitionSettings rs = recognition_settings();
    rs.endpoints.stream_url = service.url();
    rs.timings.final_wait = std::chrono::seconds(30);  // the error reply ends the stream
    rs.timings.reply_wait = std::chrono::seconds(30);
    set_recognition_settings(rs);
    config().asr = "soniox";
    config().soniox_key = "own-key";
    config().auto_learn = true;
    recorder.take = tone(1.0);
    start_recorder();
    (void)shell.show("overlay");

    dictation_session(begin_take());

    EXPECT_THAT(errors(), ElementsAre("\"auth\""));
    auto states = this->states();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "\"error\"");
    EXPECT_THAT(states, ::testing::Not(::testing::Contains("\"done\"")));
    EXPECT_EQ(clipboard.text(), "Dobrý den");
    EXPECT_EQ(keys.chords(), "v");
    ASSERT_EQ(state->history->value.size(), 1u);
    EXPECT_EQ(state->history->value[0].text, "Dobrý den");
    EXPECT_EQ(failed_count(), 1u);
    EXPECT_FALSE(state->busy->load());
    EXPECT_FALSE(shell.visible("overlay"));
    EXPECT_THAT(log_text(),
                HasSubstr("ASR error [auth]: ASRCODE:auth: Soniox 401: Invalid API key"));
}

TEST_F(SessionTest, OfflineModeWithoutItsModelSaysSoAndKeepsTheTake) {
    config().asr = "local";  // no offline model downloaded
    recorder.take = tone(1.0);
    start_recorder();

    dictation_session(begin_take());

    EXPECT_THAT(errors(), ElementsAre("\"offline\""));
    EXPECT_EQ(failed_count(), 1u);
    EXPECT_FALSE(state->busy->load());
    EXPECT_THAT(log_text(), HasSubstr("ASR error [offline]: ASRCODE:offline: Offline rezim neni "
                                      "stazeny."));
}

TEST_F(SessionTest, ErrorWithoutClassShowsNet) {
    // An offline engine that fails on a take that cannot be kept: its own error,
    // which carries no class.
    config().asr = "local";
    std::filesystem::create_directories(local_engine_dir());
    std::filesystem::copy_file(PELKA_BINARY_DIR "/tools/fake_whisper_cli/bin/whisper-cli",
                               local_engine_exe_path());
    std::ofstream(local_model_path()) << "model";
    std::ofstream(failed_dir()) << "a file where the folder would be";
    ::setenv("FAKE_WHISPER_MODE", "fail", 1);
    recorder.take = tone(1.0);
    start_recorder();

    dictation_session(begin_take());
    ::unsetenv("FAKE_WHISPER_MODE");

    EXPECT_THAT(errors(), ElementsAre("\"net\""));
    EXPECT_THAT(log_text(), HasSubstr("ASR error [net]: whisper exit code 3"));
}

TEST_F(SessionTest, HallucinationEndsQuietly) {
    server.always("POST", "/openai/v1/audio/transcriptions", groq_text("Titulky vytvořil Někdo"));
    config().groq_key = "gk";
    recorder.take = tone(1.0);
    start_recorder();
    (void)shell.show("overlay");

    dictation_session(begin_take());

    EXPECT_THAT(states(), ElementsAre("\"cleanup\""));
    EXPECT_TRUE(state->history->value.empty());
    EXPECT_EQ(keys.chords(), "");
    EXPECT_FALSE(shell.visible("overlay"));
    EXPECT_FALSE(state->busy->load());
    EXPECT_THAT(log_text(), HasSubstr("zahozena Whisper halucinace na tichu: Titulky vytvořil"));
    EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("[timing] words")));
}

TEST_F(SessionTest, TextThatTheDictionaryEmptiesIsNotPasted) {
    server.always("POST", "/openai/v1/audio/transcriptions", groq_text("ehm"));
    config().groq_key = "gk";
    state->dictionary->value = {{"ehm", ""}};
    recorder.take = tone(1.0);
    start_recorder();

    dictation_session(begin_take());

    EXPECT_THAT(states(), ElementsAre("\"cleanup\""));
    EXPECT_TRUE(state->history->value.empty());
}

// A dictation that began while the old error was on screen keeps its overlay.
TEST_F(SessionTest, OldErrorTimerLeavesANewerDictationsOverlayAlone) {
    DictationTimings t = dictation_timings();
    t.saved_show = std::chrono::milliseconds(1000);  // room for a slow machine
    set_dictation_timings(t);
    (void)shell.show("overlay");
    std::thread old_error([&] { show_error(app, "saved"); });
    // The newer dictation begins while the old error is on screen.
    while (shell.payloads_of("pelka://error").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SESSION_COUNTER.fetch_add(1);
    old_error.join();
    EXPECT_TRUE(shell.visible("overlay"));

    show_error(app, "net");
    EXPECT_FALSE(shell.visible("overlay"));
}

TEST_F(SessionTest, ErrorTimeIsLongerForSaved) {
    DictationTimings t = dictation_timings();
    t.error_show = std::chrono::milliseconds(10);
    t.saved_show = std::chrono::milliseconds(150);
    set_dictation_timings(t);
    for (auto [code, min_ms, max_ms] :
         {std::tuple{"saved", 150, 1000}, std::tuple{"mic", 10, 140}}) {
        auto t0 = std::chrono::steady_clock::now();
        show_error(app, code);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
        EXPECT_GE(ms, min_ms) << code;
        EXPECT_LT(ms, max_ms) << code;
    }
}

TEST_F(SessionTest, OverlayWatchRaisesOnlyAVisibleOverlayWhileBusy) {
    // The watch ticks every 5 ms here; a loaded machine may run it late, so the test
    // waits for raises rather than counting them in a fixed time.
    const auto raised_at_least = [&](int n) {
        for (int i = 0; i < 1000 && shell.raises.load() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return shell.raises.load() >= n;
    };
    // No raise over many periods (a tick already past its visibility check may
    // still land, so the count is taken after a few periods).
    const auto stays_quiet = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        int at = shell.raises.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return shell.raises.load() == at;
    };
    state->busy->store(true);
    const uint64_t session = SESSION_COUNTER.fetch_add(1) + 1;
    (void)shell.show("overlay");
    overlay_watch(app, session);
    EXPECT_TRUE(raised_at_least(3));

    (void)shell.hide("overlay");
    EXPECT_TRUE(stays_quiet());
    EXPECT_FALSE(shell.visible("overlay"));

    (void)shell.show("overlay");
    int shown_at = shell.raises.load();
    EXPECT_TRUE(raised_at_least(shown_at + 1));
    state->busy->store(false);
    EXPECT_TRUE(stays_quiet());
}

TEST_F(SessionTest, OverlayWatchOfAFinishedDictationDoesNothing) {
    (void)shell.show("overlay");
    overlay_watch(app, SESSION_COUNTER.load());  // busy flag clear
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(shell.raises.load(), 0);
}

TEST_F(SessionTest, BusyFlagStopsASecondStartUntilTheDictationEnds) {
    install_dictation_session();
    server.always("POST", "/openai/v1/audio/transcriptions", groq_text("ahoj"));
    config().groq_key = "gk";
    recorder.take = tone(0.5);
    recorder.hold = true;
    start_recorder();

    const uint64_t before = SESSION_COUNTER.load();
    start_recording(app);
    start_recording(app);  // ignored: the first one still runs
    EXPECT_EQ(SESSION_COUNTER.load(), before + 1);
    EXPECT_TRUE(state->busy->load());
    stop_recording(app);
    for (int i = 0; i < 500 && state->busy->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(state->busy->load());
    EXPECT_EQ(recorder.starts.load(), 1);
    for (int i = 0; i < 200 && keys.chords().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(clipboard.text(), "ahoj");
    recording_tasks() = RecordingTasks{};
}

TEST(TickLevel, ScaledRmsCappedAtOne) {
    struct Case {
        double sum;
        uint64_t count;
        double level;
    } cases[] = {
        {0.0, 0, 0.0},                        // no samples since the last tick
        {100 * 0.99997 * 0.99997, 100, 1.0},  // full-scale square wave
        {100 * 0.01, 100, 0.35},              // a steady RMS of 0.1
    };
    for (const Case& c : cases) EXPECT_NEAR(tick_level(c.sum, c.count), c.level, 1e-9);
}

}  // namespace
}  // namespace pelka::testing
