// Each engine road against the stand-in services: streaming with the user's own
// key or a temporary key, the fall-backs to batch recognition, the offline engine.
#include "dictation/engine_choice.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <span>

#include "recognition/asr_error.h"
#include "recognition/offline_engine.h"
#include "recognition/wav.h"
#include "session_fixture.h"
#include "ws_standin.h"

namespace pelka::testing {
namespace {

using standin::WsFrame;
using standin::WsPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool is_end_frame(const WsFrame& f) {
    return f.kind == WsFrame::Kind::Text && f.data.empty();
}

// Whether `pred` comes to hold within a few seconds.
bool eventually(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Sends `samples` as the recorder does, a tenth of a second a block.
void send_blocks(Sender<SampleBlock>& tx, std::span<const int16_t> samples) {
    for (size_t i = 0; i < samples.size(); i += 1600)
        tx.send(
            SampleBlock(samples.begin() + i, samples.begin() + std::min(samples.size(), i + 1600)));
}

// A closed sample channel holding the whole take.
Receiver<SampleBlock> take_of(const std::vector<int16_t>& samples) {
    auto [tx, rx] = make_channel<SampleBlock>();
    send_blocks(tx, samples);
    return std::move(rx);
}

TEST(EngineRoad, ExactValuesChooseTheRoad) {
    struct Case {
        const char* asr;
        EngineRoad road;
    } cases[] = {{"soniox", EngineRoad::Streaming}, {"groq", EngineRoad::Streaming},
                 {"local", EngineRoad::Offline},    {"Soniox", EngineRoad::Batch},
                 {"soniox ", EngineRoad::Batch},    {"", EngineRoad::Batch},
                 {"backend", EngineRoad::Batch}};
    for (const Case& c : cases) EXPECT_EQ(engine_road(c.asr), c.road) << '"' << c.asr << '"';
}

TEST(EphemeralKeyCache, ReusesAKeyForLessThanTheLimitAndOnlyUnderItsSignIn) {
    EphemeralKeyCache cache;
    const auto t0 = EphemeralKeyCache::Clock::now();
    const auto ttl = std::chrono::milliseconds(240000);
    using std::chrono::seconds;
    cache.store("k1", "tok", t0);
    EXPECT_EQ(cache.lookup("tok", t0 + seconds(239), ttl), "k1");
    EXPECT_EQ(cache.lookup("tok", t0 + std::chrono::milliseconds(239999), ttl), "k1");
    EXPECT_EQ(cache.lookup("tok", t0 + seconds(240), ttl), std::nullopt);

    // A sign-out (or another account) empties it for good.
    EXPECT_EQ(cache.lookup("", t0, ttl), std::nullopt);
    EXPECT_EQ(cache.lookup("tok", t0, ttl), std::nullopt);
    cache.store("k2", "tok", t0);
    EXPECT_EQ(cache.lookup("tok-other", t0, ttl), std::nullopt);
    EXPECT_EQ(cache.lookup("tok", t0, ttl), std::nullopt);
}

class EngineTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        EPHEMERAL_KEY_CACHE.clear();
        RecognitionSettings rs = recognition_settings();
        rs.endpoints.stream_url = ws.url();
        // The stand-in's last reply ends every stream here long before this.
        rs.timings.final_wait = std::chrono::milliseconds(3000);
        rs.timings.reply_wait = std::chrono::milliseconds(200);
        set_recognition_settings(rs);
        config().asr = "soniox";
        server.always("POST", "/openai/v1/audio/transcriptions", groq_text("z dávky"));
        config().groq_key = "gk";
    }
    Recognition recognise(const std::vector<int16_t>& samples) {
        Config cfg = config();
        return recognize_dictation(app, cfg, kFormat, take_of(samples), state->dictionary->value);
    }
    // Recognition of the take that arrives on `rx`, beside the test that feeds it.
    std::future<Recognition> recognise_async(Receiver<SampleBlock> rx) {
        return std::async(std::launch::async, [this, cfg = config(), rx = std::move(rx)]() mutable {
            return recognize_dictation(app, cfg, kFormat, std::move(rx), state->dictionary->value);
        });
    }
    static constexpr CaptureFormat kFormat{1, 16000, SampleFormat::I16};
    // The service answers the end of input with `words`.
    void finish_with(const std::string& words) {
        ws.on_frame([words](WsPeer& p, const WsFrame& f) {
            if (is_end_frame(f))
                p.send_text(R"({"tokens":[{"text":")" + words +
                            R"(","is_final":true}],"finished":true})");
        });
    }
    // The service fails once `binary_frames` frames of audio have arrived.
    void fail_after(int binary_frames) {
        auto seen = std::make_shared<std::atomic<int>>(0);
        ws.on_frame([seen, binary_frames](WsPeer& p, const WsFrame& f) {
            if (f.kind == WsFrame::Kind::Binary && seen->fetch_add(1) + 1 == binary_frames)
                p.send_text(R"({"error_code":401,"error_message":"klíč neplatí"})");
        });
    }
    std::string start_message(size_t conn = 0) {
        auto c = ws.connections();
        return c.size() > conn && !c[conn].frames.empty() ? c[conn].frames[0].data : "";
    }
    standin::WsStandin ws;
};

// The text of a recognition that must have succeeded, or the failure's text.
std::string failure_text(const Recognition& r) {
    return r.failure ? r.failure->text : std::string();
}

TEST_F(EngineTest, OwnKeyStreamsWithoutAskingTheBackend) {
    config().soniox_key = "own-key";
    finish_with("ahoj z proudu");
    auto r = recognise(tone(0.5));
    ASSERT_FALSE(r.failure) << failure_text(r);
    EXPECT_EQ(r.text, "ahoj z proudu");
    EXPECT_THAT(start_message(), HasSubstr("own-key"));
    EXPECT_TRUE(server.requests_to("/api/pelka/ephemeral").empty());
}

// With the user's own key there is no fall-back; the take is kept so that it can
// be sent again, and the failure shown is the service's own: a key that is not
// valid must be reported as such.
TEST_F(EngineTest, OwnKeyStreamFailureKeepsTheTakeAndShowsItsClass) {
    config().soniox_key = "own-key";
    fail_after(4);
    auto r = recognise(tone(1.0));
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->text, "ASRCODE:auth: Soniox 401: klíč neplatí");
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(failed_count(), 1u);
    EXPECT_TRUE(server.requests_to("/openai/v1/audio/transcriptions").empty());
}

TEST_F(EngineTest, TemporaryKeyIsFetchedOnceAndReusedUntilTheSignInChanges) {
    server.always("POST", "/api/pelka/ephemeral", standin::Reply{200, R"({"api_key":" ek-1 "})"});
    finish_with("ahoj");
    config().soniox_key = "   ";
    ASSERT_FALSE(recognise(tone(0.5)).failure);
    ASSERT_FALSE(recognise(tone(0.5)).failure);
    auto asked = server.requests_to("/api/pelka/ephemeral");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(asked[0].body, "");
    EXPECT_THAT(start_message(1), HasSubstr("\"ek-1\""));

    config().auth_token = "tok-2";  // signed in again, as someone else
    ASSERT_FALSE(recognise(tone(0.5)).failure);
    EXPECT_EQ(server.requests_to("/api/pelka/ephemeral").size(), 2u);
}

TEST_F(EngineTest, NoTemporaryKeyFallsBackToBatchWithTheWholeTake) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* log;
    } cases[] = {
        {"signed out", [&] { config().auth_token = " "; }, "Soniox ephemeral selhal ("},
        {"403",
         [&] {
             server.always("POST", "/api/pelka/ephemeral",
                           standin::Reply{403, R"({"message":"x"})"});
         },
         "Soniox ephemeral selhal (ephemeral HTTP 403 Forbidden: x) -> fallback Groq"},
        {"blank key",
         [&] {
             server.always("POST", "/api/pelka/ephemeral",
                           standin::Reply{200, R"({"api_key":"  "})"});
         },
         "Soniox ephemeral selhal (ephemeral: prázdný api_key) -> fallback Groq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EPHEMERAL_KEY_CACHE.clear();
        server.clear_requests();
        config().auth_token = "tok-1";
        c.arrange();
        auto r = recognise(tone(1.0));
        ASSERT_FALSE(r.failure) << failure_text(r);
        EXPECT_EQ(r.text, "z dávky");
        EXPECT_THAT(log_text(), HasSubstr(c.log));
        EXPECT_TRUE(ws.connections().empty());
    }
}

TEST_F(EngineTest, TemporaryKeyStreamFailureFallsBackOnlyAfterEnoughAudio) {
    server.always("POST", "/api/pelka/ephemeral", standin::Reply{200, R"({"api_key":"ek"})"});
    fail_after(4);  // 4 frames of 1920 samples: more than 0.3 s at 16 kHz
    auto r = recognise(tone(1.0));
    ASSERT_FALSE(r.failure) << failure_text(r);
    EXPECT_EQ(r.text, "z dávky");
    EXPECT_THAT(log_text(), HasSubstr("Soniox selhal mid-stream [auth]"));
    EXPECT_THAT(shell.payloads_of("pelka://state"), ::testing::Contains("\"cleanup\""));

    // The rule counts the whole take: 0.2 s is too little to send again.
    shell.clear();
    server.clear_requests();
    fail_after(1);
    auto early = recognise(tone(0.2));
    ASSERT_TRUE(early.failure);
    EXPECT_THAT(early.failure->text, ::testing::StartsWith("ASRCODE:auth:"));
    EXPECT_TRUE(server.requests_to("/openai/v1/audio/transcriptions").empty());
    EXPECT_EQ(failed_count(), 0u);
}

// A loud take whose every sample differs from its neighbours, so that a lost,
// doubled or misplaced block shows in a byte-for-byte comparison.
std::vector<int16_t> speech(size_t n, size_t from) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(static_cast<int>((from + i) * 7919 % 16001) - 8000);
    return v;
}

// The streaming service fails while the user goes on speaking. Whatever it does,
// every sample of the take (those that waited while connecting, those sent, and
// those spoken after the failure) reaches the batch fall-back with a temporary
// key, or the kept recording with the user's own key. With the user's own key
// the failure shown is the service's own class, and the final words it gave
// before failing are the text.
TEST_F(EngineTest, FailedStreamKeepsTheWholeTake) {
    struct Failure {
        const char* name;
        std::function<void(standin::WsStandin&)> arrange;
        const char* code;   // the class shown, and in the fall-back's log line
        const char* heard;  // the text with the user's own key
    };
    // After `n` audio frames, `act` on the connection; later connections are refused.
    auto after_frames = [](int n, std::function<void(WsPeer&)> act) {
        return [n, act](standin::WsStandin& service) {
            auto seen = std::make_shared<std::atomic<int>>(0);
            service.on_frame([&service, seen, n, act](WsPeer& p, const WsFrame& f) {
                if (f.kind != WsFrame::Kind::Binary || seen->fetch_add(1) + 1 != n) return;
                service.refuse_next(1000);
                act(p);
            });
        };
    };
    auto reply = [&](int n, std::string text) {
        return after_frames(n, [text](WsPeer& p) { p.send_text(text); });
    };
    const Failure failures[] = {
        {"refused throughout", [](standin::WsStandin& service) { service.refuse_next(1000); },
         "net", ""},
        {"dropped after 3 frames", after_frames(3, [](WsPeer& p) { p.drop(); }), "net", ""},
        {"dropped after some text",
         after_frames(3,
                      [](WsPeer& p) {
                          p.send_text(R"({"tokens":[{"text":"Dobrý",)"
                                      R"("is_final":true}]})");
                          p.drop(std::chrono::milliseconds(10));
                      }),
         "net", "Dobrý"},
        {"invalid key (401)", reply(2, R"({"error_code":401,"error_message":"Invalid API key"})"),
         "auth", ""},
        {"no credit (402)",
         reply(2, R"({"error_code":402,"error_message":"Insufficient balance"})"), "billing", ""},
        {"some text, then 401",
         after_frames(2,
                      [](WsPeer& p) {
                          p.send_text(R"({"tokens":[{"text":"Dobrý den","is_final":true}]})");
                          p.send_text(R"({"error_code":401,"error_message":"key revoked"})");
                      }),
         "auth", "Dobrý den"},
        // After 0.12 s of audio: less than the 0.3 s the fall-back needs, had the
        // rest of the take been dropped.
        {"server error after 1 frame",
         reply(1, R"({"error_code":503,"error_message":"přetíženo"})"), "server", ""},
    };
    server.always("POST", "/api/pelka/ephemeral", standin::Reply{200, R"({"api_key":"ek"})"});
    const auto before = speech(8000, 0);     // 0.5 s, spoken while the stream still tries
    const auto after = speech(16000, 8000);  // 1 s more, once it has given up
    std::vector<int16_t> whole = before;
    whole.insert(whole.end(), after.begin(), after.end());
    const std::string whole_wav = encode_wav(resample_to_16k(whole, 16000));

    for (const bool own_key : {false, true}) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(failure.name) + (own_key ? ", own key" : ", temporary key"));
            standin::WsStandin service;
            RecognitionSettings rs = recognition_settings();
            rs.endpoints.stream_url = service.url();
            set_recognition_settings(rs);
            failure.arrange(service);
            config().soniox_key = own_key ? "own-key" : "";
            shell.clear();
            server.clear_requests();
            std::filesystem::remove_all(failed_dir());
            std::filesystem::remove(dir / "Pelka" / "pelka-log.txt");

            auto [tx, rx] = make_channel<SampleBlock>();
            send_blocks(tx, before);
            auto pending = recognise_async(std::move(rx));
            // Once the stream has given up, the overlay records again and its
            // meter moves while the user speaks on.
            ASSERT_TRUE(eventually([&] {
                auto states = this->states();
                return !states.empty() && states.back() == "\"recording\"";
            })) << ::testing::PrintToString(states());
            const size_t levels_before = shell.payloads_of("pelka://level").size();
            send_blocks(tx, after);
            ASSERT_TRUE(eventually(
                [&] { return shell.payloads_of("pelka://level").size() > levels_before; }));
            tx.reset();  // the key goes up
            auto r = pending.get();

            if (own_key) {
                ASSERT_TRUE(r.failure);
                EXPECT_EQ(asr_error_code(*r.failure), failure.code) << r.failure->text;
                EXPECT_EQ(r.text, failure.heard);
                ASSERT_EQ(failed_count(), 1u);
                const auto kept = std::filesystem::directory_iterator(failed_dir())->path();
                std::ifstream in(kept, std::ios::binary);
                EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == whole_wav)
                    << "the kept recording is not the whole take";
                EXPECT_TRUE(server.requests_to("/openai/v1/audio/transcriptions").empty());
                EXPECT_TRUE(server.requests_to("/api/pelka/ephemeral").empty());
                continue;
            }
            ASSERT_FALSE(r.failure) << failure_text(r);
            EXPECT_EQ(r.text, "z dávky");
            auto sent = server.requests_to("/openai/v1/audio/transcriptions");
            ASSERT_EQ(sent.size(), 1u);
            const standin::FilePart* file = nullptr;
            for (const auto& part : sent[0].parts)
                if (part.name == "file") file = &part;
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(file->content == whole_wav) << "the fall-back did not get the whole take";
            const std::string log = log_text();
            EXPECT_THAT(
                log, HasSubstr("Soniox selhal mid-stream [" + std::string(failure.code) + "] ("));
            EXPECT_THAT(log, HasSubstr(") -> fallback Groq (24000 vzorků)"));
            // The fall-back's work shows once the take has ended, not before.
            auto states = this->states();
            auto recording = std::find(states.begin(), states.end(), "\"recording\"");
            ASSERT_NE(recording, states.end());
            EXPECT_THAT(std::vector<std::string>(recording, states.end()),
                        ::testing::Contains("\"cleanup\""));
            EXPECT_EQ(std::find(states.begin(), recording, "\"cleanup\""), recording);
            EXPECT_EQ(failed_count(), 0u);
        }
    }
}

TEST_F(EngineTest, TakeEndingWhileTheStreamBacksOffFallsBackAtOnce) {
    // The service refuses; its back-off is a minute long. The key goes up during
    // that minute: the fall-back must start then, not after the retries.
    standin::WsStandin service;
    service.refuse_next(1000);
    RecognitionSettings rs = recognition_settings();
    rs.endpoints.stream_url = service.url();
    rs.timings.backoff_base = std::chrono::seconds(60);
    rs.timings.backoff_cap = std::chrono::seconds(60);
    set_recognition_settings(rs);
    server.always("POST", "/api/pelka/ephemeral", standin::Reply{200, R"({"api_key":"ek"})"});
    config().soniox_key = "";
    const auto take = speech(16000, 0);

    auto [tx, rx] = make_channel<SampleBlock>();
    send_blocks(tx, std::span(take).first(1600));
    auto pending = recognise_async(std::move(rx));
    ASSERT_TRUE(eventually([&] {
        auto states = this->states();
        return std::find(states.begin(), states.end(), "\"reconnect\"") != states.end();
    }));
    send_blocks(tx, std::span(take).subspan(1600));
    tx.reset();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the fall-back waited for the back-off";
    auto r = pending.get();
    ASSERT_FALSE(r.failure) << failure_text(r);
    EXPECT_EQ(r.text, "z dávky");
    auto sent = server.requests_to("/openai/v1/audio/transcriptions");
    ASSERT_EQ(sent.size(), 1u);
    for (const auto& part : sent[0].parts) {
        if (part.name == "file") {
            EXPECT_TRUE(part.content == encode_wav(resample_to_16k(take, 16000)));
        }
    }
}

// The offline road with a PATH of the test's choosing (no whisper-cli of this
// machine interferes) and no install folders.
class OfflineRoadTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        config().asr = "local";
        RecognitionSettings rs = recognition_settings();
        rs.endpoints.archive_url.clear();
        rs.endpoints.engine_install_dirs.clear();
        set_recognition_settings(rs);
        if (const char* p = std::getenv("PATH")) old_path = p;
        ::setenv("PATH", (dir / "bin").c_str(), 1);
        std::filesystem::create_directories(local_engine_dir());
        std::ofstream(local_model_path()) << "model";
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        ::unsetenv("FAKE_WHISPER_MODE");
        ::unsetenv("FAKE_WHISPER_SYSTEM");
        EngineTest::TearDown();
    }
    // The fake engine where the download puts it, or on PATH as a system program.
    void install_engine(bool on_path) {
        const std::filesystem::path to =
            on_path ? dir / "bin" / "whisper-cli" : local_engine_exe_path();
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(PELKA_BINARY_DIR "/tools/fake_whisper_cli/bin/whisper-cli", to);
        if (on_path) ::setenv("FAKE_WHISPER_SYSTEM", "1", 1);
    }
    std::filesystem::path rec_wav() const {
        return local_engine_dir() / ("rec_" + std::to_string(::getpid()) + ".wav");
    }
    std::string old_path;
};

class OfflineTest : public OfflineRoadTest {
  protected:
    void SetUp() override {
        OfflineRoadTest::SetUp();
        install_engine(false);
    }
};

TEST_F(OfflineTest, EngineTextIsTheOutcomeAndItsWavIsRemoved) {
    auto r = recognise(tone(1.0));
    ASSERT_FALSE(r.failure) << failure_text(r);
    EXPECT_EQ(r.text, "ahoj světe");
    EXPECT_THAT(states(), ElementsAre("\"cleanup\""));
    EXPECT_FALSE(std::filesystem::exists(rec_wav()));
    EXPECT_EQ(failed_count(), 0u);
}

TEST_F(OfflineTest, ShortOrQuietTakeIsAnEmptyTextWithoutWork) {
    for (auto samples : {tone(0.25), std::vector<int16_t>(16000, 3)}) {
        shell.clear();
        auto r = recognise(samples);
        ASSERT_FALSE(r.failure);
        EXPECT_EQ(r.text, "");
        EXPECT_TRUE(states().empty());
        EXPECT_FALSE(shell.payloads_of("pelka://level").empty());
    }
    EXPECT_EQ(failed_count(), 0u);
}

TEST_F(OfflineTest, EngineFailureKeepsTheWavAndTheTakeForRetry) {
    ::setenv("FAKE_WHISPER_MODE", "fail", 1);
    const auto take = tone(1.0);
    auto r = recognise(take);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(asr_error_code(*r.failure), "saved");
    EXPECT_THAT(r.failure->text, HasSubstr("whisper exit code 3: error: failed to open model"));
    EXPECT_TRUE(std::filesystem::exists(rec_wav()));
    ASSERT_EQ(failed_count(), 1u);
    const auto kept = std::filesystem::directory_iterator(failed_dir())->path();
    std::ifstream in(kept, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) ==
                encode_wav(resample_to_16k(take, 16000)));
}

TEST_F(OfflineRoadTest, SystemProgramOnPathRunsTheTake) {
    install_engine(true);
    auto r = recognise(tone(1.0));
    ASSERT_FALSE(r.failure) << failure_text(r);
    EXPECT_EQ(r.text, "ahoj světe");
    EXPECT_FALSE(std::filesystem::exists(local_engine_exe_path()));
    EXPECT_FALSE(std::filesystem::exists(rec_wav()));
}

TEST_F(OfflineRoadTest, MissingEngineOrModelGivesItsOwnMessageAndKeepsTheTake) {
    struct Case {
        const char* name;
        bool engine;
        bool model;
    } cases[] = {{"no engine", false, true}, {"no model", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(failed_dir());
        std::filesystem::remove(local_model_path());
        std::filesystem::remove(dir / "bin" / "whisper-cli");
        if (c.model) std::ofstream(local_model_path()) << "model";
        if (c.engine) install_engine(true);
        auto r = recognise(tone(1.0));
        ASSERT_TRUE(r.failure);
        EXPECT_EQ(asr_error_code(*r.failure), "offline");
        EXPECT_EQ(r.failure->text,
                  "ASRCODE:offline: Offline rezim neni stazeny. Otevri Nastaveni a klikni "
                  "Stahnout offline jadro.");
        EXPECT_EQ(failed_count(), 1u);
    }
}

}  // namespace
}  // namespace pelka::testing
