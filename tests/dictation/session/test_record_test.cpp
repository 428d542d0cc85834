// The test dictation and the retry of the newest failed take.
#include "dictation/test_record.h"

#include <gmock/gmock.h>

#include "dictation/offline_take.h"
#include "dictation/retry_failed.h"
#include "recognition/offline_engine.h"
#include "recognition/wav.h"
#include "session_fixture.h"

namespace pelka::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The dictionary maps "brno" to "Brno", so the answer "jedu do Brno" shows that the replacements
// ran. recorder.hold keeps the take open until the test dictation's own timer stops it, which is
// why exactly one stop is counted.
TEST_F(SessionTest, TestRecordAnswersTheProcessedTextWithoutPasting) {
    server.always("POST", "/openai/v1/audio/transcriptions", groq_text("jedu do brno"));
    config().groq_key = "gk";
    config().asr = "soniox";  // the test dictation always uploads
    state->dictionary->value = {{"brno", "Brno"}};
    recorder.take = tone(1.0);
    recorder.hold = true;  // only the test's own timer ends the take
    start_recorder();
    // The session counter is read first, so the check can show that the test dictation opened
    // exactly one session.
    const uint64_t before = SESSION_COUNTER.load();

    auto r = test_record(app);

    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "jedu do Brno");
    EXPECT_EQ(recorder.stops.load(), 1);
    EXPECT_EQ(SESSION_COUNTER.load(), before + 1);
    // The states stop at "cleanup" with no "done". No chords were typed, the history stays empty
    // and the overlay is hidden: the text is only returned to the caller.
    EXPECT_THAT(states(), ElementsAre("\"recording\"", "\"cleanup\""));
    EXPECT_EQ(keys.chords(), "");
    EXPECT_TRUE(state->history->value.empty());
    EXPECT_FALSE(state->busy->load());
    EXPECT_FALSE(shell.visible("overlay"));
}

// While a dictation runs, the refusal leaves busy set, because the flag still belongs to that
// dictation.
TEST_F(SessionTest, TestRecordRefusesWhileADictationRuns) {
    state->busy->store(true);
    auto r = test_record(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, kTestBusy);
    EXPECT_TRUE(state->busy->load());
}

// With no acknowledgement the microphone counts as not opened. busy is freed at once, but the
// stream may be stopped a little later, so the count is polled up to 100 times 2 ms.
TEST_F(SessionTest, TestRecordWithoutMicrophoneStopsTheStreamAndFrees) {
    recorder.ack = std::nullopt;
    start_recorder();
    auto r = test_record(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, kTestNoOpen);
    EXPECT_FALSE(state->busy->load());
    for (int i = 0; i < 100 && recorder.stops.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(recorder.stops.load(), 1);
}

TEST_F(SessionTest, TestRecordOfSilenceShowsMicAndAnswersTheNoSpeechText) {
    // A take of zero samples only: the shell gets the "mic" error class and the answer is
    // kTestNothing.
    recorder.take = std::vector<int16_t>(16000, 0);
    start_recorder();
    auto r = test_record(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, kTestNothing);
    EXPECT_THAT(errors(), ElementsAre("\"mic\""));
    EXPECT_FALSE(state->busy->load());
}

// A take with sound whose recognition fails is not the microphone's fault: the
// answer names what failed. Only a take with nothing recognised in it says so.
TEST_F(SessionTest, TestRecordNamesWhyRecognitionOfASoundTakeFailed) {
    // groq picks which endpoint is scripted: the Groq transcription with a key, otherwise the
    // backend's transcribe route. The answer is the text expected for each failure.
    struct Case {
        const char* name;
        bool groq;             // the user's own Groq key, else the backend
        standin::Reply reply;  // ignored when `unreachable`
        bool unreachable;
        const char* answer;
    } cases[] = {
        {"Groq refuses the key",
         true,
         {401, R"({"error":{"message":"bad key"}})"},
         false,
         kTestKey},
        {"backend refuses the sign-in",
         false,
         {401, R"({"message":"expired"})"},
         false,
         kTestLogin},
        {"backend asks for a sign-in",
         false,
         {200, R"({"login_required":true})"},
         false,
         kTestLogin},
        {"service down", false, {503, R"({"message":"down"})"}, false, kTestService},
        {"unreadable reply", false, {200, "<html>"}, false, kTestService},
        {"no connection", false, {}, true, kTestNet},
        {"nothing recognised", false, {200, R"({"text":"  "})"}, false, kTestNothing},
    };
    recorder.take = tone(1.0);
    start_recorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty Groq key sends the take to the backend instead.
        config().groq_key = c.groq ? "gk" : "";
        // The backend address is set on every iteration, so the server's own address is restored
        // after the unreachable case.
        config().backend_url = c.unreachable ? "http://127.0.0.1:1" : server.base_url();
        server.always("POST", c.groq ? "/openai/v1/audio/transcriptions" : "/api/pelka/transcribe",
                      c.reply);
        auto r = test_record(app);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, c.answer);
        EXPECT_FALSE(state->busy->load());
    }
}

class RetryTest : public SessionTest {
  protected:
    // Writes bytes under name in the failed-takes folder, creating the folder if needed, and
    // returns the file's path.
    std::filesystem::path keep(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(failed_dir());
        std::ofstream(failed_dir() / name, std::ios::binary) << bytes;
        return failed_dir() / name;
    }
};

// Two takes are kept, and only "1712000500.wav" is expected to be sent and removed, while
// "1712000000.wav" stays.
TEST_F(RetryTest, NewestTakeIsRecognisedRecordedCopiedAndRemoved) {
    const std::string wav = encode_wav(tone(1.0));
    auto older = keep("1712000000.wav", wav);
    auto newer = keep("1712000500.wav", wav);
    server.always("POST", "/api/pelka/transcribe",
                  standin::Reply{200, R"({"text":" jedu do brno "})"});
    state->dictionary->value = {{"brno", "Brno"}};

    auto r = retry_last_failed(app);

    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "jedu do Brno");
    EXPECT_EQ(clipboard.text(), "jedu do Brno");
    // The text goes to the clipboard and history, but no chord is typed, so a retry never pastes.
    EXPECT_EQ(keys.chords(), "");
    ASSERT_EQ(state->history->value.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(older));
    EXPECT_FALSE(std::filesystem::exists(newer));
    auto sent = server.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 1u);
    // The kept WAV is uploaded byte for byte, and its one-second length travels as seconds=1 in
    // the query.
    EXPECT_EQ(sent[0].body, wav);
    EXPECT_THAT(sent[0].query, HasSubstr("seconds=1"));
    // 12 is the number of characters in "jedu do Brno".
    EXPECT_THAT(log_text(), HasSubstr("retry_last_failed OK (12 znaků)"));
}

TEST_F(RetryTest, FailuresKeepTheTake) {
    struct Case {
        const char* name;
        standin::Reply reply;
        std::string answer;
    } cases[] = {
        {"sign-in needed", {200, R"({"login_required":true})"}, "login"},
        {"nothing heard", {200, R"({"text":"  "})"}, "empty"},
        {"server error",
         {500, R"({"message":"down"})"},
         "backend HTTP 500 Internal Server Error: down"},
    };
    auto take = keep("1712000000.wav", encode_wav(tone(0.5)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.always("POST", "/api/pelka/transcribe", c.reply);
        auto r = retry_last_failed(app);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, c.answer);
        EXPECT_TRUE(std::filesystem::exists(take));
    }
    // Of the three failures, only the sign-in case sends the login-required event, so exactly one
    // payload is expected.
    EXPECT_EQ(shell.payloads_of("pelka://login-required").size(), 1u);
    EXPECT_TRUE(state->history->value.empty());
}

// In local mode the first retry fails because neither engine nor model exists, and the take is
// kept. After a fake whisper-cli and a model file are put in place, the same take is recognised,
// copied and removed. No request is made, and no .wav is left in the engine folder.
TEST_F(RetryTest, OfflineModeRetriesWithTheEngineOnceItIsThere) {
    config().asr = "local";
    auto take = keep("1712000000.wav", encode_wav(tone(1.0)));

    // Neither engine nor model yet: the engine's own message, and the take stays.
    auto r = retry_last_failed(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, kOfflineMissing);
    EXPECT_TRUE(std::filesystem::exists(take));

    std::filesystem::create_directories(local_engine_dir());
    std::filesystem::copy_file(PELKA_BINARY_DIR "/tools/fake_whisper_cli/bin/whisper-cli",
                               local_engine_exe_path());
    std::ofstream(local_model_path()) << "model";
    r = retry_last_failed(app);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "ahoj světe");
    EXPECT_EQ(clipboard.text(), "ahoj světe");
    EXPECT_FALSE(std::filesystem::exists(take));
    EXPECT_TRUE(server.requests().empty()) << "an offline take never leaves the computer";
    for (const auto& e : std::filesystem::directory_iterator(local_engine_dir()))
        EXPECT_NE(e.path().extension(), ".wav") << e.path();
}

TEST_F(RetryTest, NothingKeptAnswersNone) {
    auto r = retry_last_failed(app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "none");
}

// A header-only WAV has zero length, so no seconds parameter is sent. The clean-up setting is on,
// but the one-word result "ok" gets no clean-up request.
TEST_F(RetryTest, HeaderOnlyTakeCarriesNoLength) {
    keep("1712000000.wav", encode_wav({}));
    server.always("POST", "/api/pelka/transcribe", standin::Reply{200, R"({"text":"ok"})"});
    config().cleanup = true;  // one word: no clean-up request
    auto r = retry_last_failed(app);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "ok");
    EXPECT_THAT(server.requests_to("/api/pelka/transcribe")[0].query,
                ::testing::Not(HasSubstr("seconds")));
    EXPECT_TRUE(server.requests_to("/api/pelka/cleanup").empty());
}

TEST(WavSeconds, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(wav_seconds(0), 0u);
    EXPECT_EQ(wav_seconds(44), 0u);
    EXPECT_EQ(wav_seconds(44 + 15999), 0u);
    EXPECT_EQ(wav_seconds(44 + 16000), 1u);
    EXPECT_EQ(wav_seconds(32044), 1u);
    EXPECT_EQ(wav_seconds(44 + 80000), 3u);  // 2.5 s
}

}  // namespace
}  // namespace pelka::testing
