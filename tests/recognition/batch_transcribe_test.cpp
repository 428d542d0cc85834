// Batch recognition against the HTTP stand-in as Groq and as the backend.
#include "recognition/batch_transcribe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/http.h"
#include "http_standin.h"
#include "recognition/batch_upload.h"
#include "recognition/failed_recordings.h"
#include "recognition/wav.h"
#include "recognition_support.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using standin::HttpStandin;
using standin::Reply;
using testing::DataFolder;
using testing::TestApp;

// A loud enough take: a sine of amplitude 8000.
std::vector<int16_t> tone(size_t n) {
    // At 0.05 radians per sample, one period is about 126 samples. Every take of a few thousand
    // samples therefore has an RMS near 8000/√2, well above the loudness gate.
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    return v;
}

class BatchTest : public ::testing::Test {
  protected:
    DataFolder data;
    HttpStandin server;
    TestApp t;
    RecognitionSettings s = default_recognition_settings();
    Config cfg = default_config();
    std::vector<std::string> shown;
    ShowErrorFn show = [this](std::string_view code) { shown.emplace_back(code); };

    void SetUp() override {
        s.endpoints.groq_base = server.base_url();
        // Three short pauses keep retried tests fast and allow at most four attempts, as in the
        // retry and failure tests.
        s.timings.retry_pauses = {1ms, 2ms, 3ms};
        // The trailing slashes do not show up in the request path, which is still
        // /api/pelka/transcribe.
        cfg.backend_url = server.base_url() + "//";
        cfg.auth_token = "tok";
        // With no Groq key the backend is used; Groq tests set a key.
        cfg.groq_key = "";
    }
    Result<std::string> run(const std::vector<int16_t>& take, uint32_t rate = 48000) {
        // The single term "Praha" becomes the prompt seen in backend queries and Groq parts.
        return transcribe_batch(t.app, take, rate, cfg, {{"x", "Praha"}}, show, s);
    }
};

TEST_F(BatchTest, GatesOnLengthAndLoudness) {
    struct Case {
        std::vector<int16_t> take;
        uint32_t rate;
        std::vector<std::string> shown;
        size_t requests;
    };
    // At 48000 Hz, 14400 samples is 0.3 s. One sample fewer is dropped silently: nothing is shown
    // and no request is sent. A constant 30 gives an RMS of 30/32768 ≈ 0.0009, which is too quiet
    // and shows "mic", as does an empty take.
    const Case cases[] = {
        {{}, 48000, {"mic"}, 0},
        {tone(14399), 48000, {}, 0},
        {std::vector<int16_t>(14400, 30), 48000, {"mic"}, 0},  // RMS about 0.0009
        {tone(14400), 48000, {}, 1},
        {tone(3), 0, {}, 1},  // rate 0: every take passes the length test
    };
    server.always("POST", "/api/pelka/transcribe", Reply{200, R"({"text":"ok"})"});
    for (const auto& c : cases) {
        shown.clear();
        server.clear_requests();
        auto r = run(c.take, c.rate);
        // Gated takes still count as success.
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST_F(BatchTest, BackendRequestCarriesTheTakeAndItsParameters) {
    set_device_id("0123456789abcdef0123456789abcdef");
    server.always("POST", "/api/pelka/transcribe",
                  Reply{200, R"({"text":"  Ahoj  ","login_required":false})"});
    cfg.language = "c&s=x";
    auto take = tone(24000);  // 0.5 s at 48 kHz: seconds=1
    auto r = run(take);
    ASSERT_TRUE(r.ok());
    // Blanks around the reply text are trimmed.
    EXPECT_EQ(*r, "Ahoj");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/api/pelka/transcribe");
    // The language is percent-encoded: & becomes %26 and = becomes %3D.
    EXPECT_EQ(reqs[0].query, "language=c%26s%3Dx&prompt=Praha&seconds=1");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(reqs[0].header("content-type"), "application/octet-stream");
    EXPECT_EQ(reqs[0].header("x-pelka-device-id"), "0123456789abcdef0123456789abcdef");
    // The body is the take resampled from 48000 Hz to 16 kHz and wrapped as WAV.
    EXPECT_EQ(reqs[0].body, encode_wav(resample_to_16k(take, 48000)));
    // A successful single attempt sends exactly one "cleanup" state event.
    EXPECT_EQ(t.shell.payloads("pelka://state"), std::vector<std::string>{"\"cleanup\""});
}

TEST_F(BatchTest, BackendQueryEdgeCases) {
    server.always("POST", "/api/pelka/transcribe", Reply{200, R"({"text":"x"})"});
    struct Case {
        size_t samples;
        const char* language;
        std::string token;
        const char* query;
        const char* auth;
    };
    // 19200 samples is 0.4 s and sends no seconds parameter, while 0.5 s sends seconds=1. A blank
    // token sends no authorization header. An empty language is still sent as "language=".
    const Case cases[] = {
        {19200, "auto", "tok", "language=auto&prompt=Praha", "Bearer tok"},  // 0.4 s: no seconds
        {24000, "", "  ", "language=&prompt=Praha&seconds=1", ""},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        cfg.language = c.language;
        cfg.auth_token = c.token;
        ASSERT_TRUE(run(tone(c.samples)).ok());
        auto reqs = server.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].query, c.query);
        EXPECT_EQ(reqs[0].header("authorization"), c.auth);
    }
}

TEST_F(BatchTest, GroqMultipartInOrder) {
    cfg.groq_key = " gk ";
    cfg.language = "cs";
    server.always("POST", "/openai/v1/audio/transcriptions",
                  Reply{200, R"({"text":" Dobrý den "})"});
    auto take = tone(16000);
    // At 16000 Hz the file part holds the take itself, with no resampling.
    auto r = run(take, 16000);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "Dobrý den");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The key goes as stored (a server drops the trailing blank of a header value).
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer  gk");
    std::vector<std::string> names;
    for (auto& p : reqs[0].parts) names.push_back(p.name);
    // The parts must arrive in this order; the test checks each one by index.
    EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "response_format", "temperature",
                                               "language", "prompt"}));
    EXPECT_EQ(reqs[0].parts[0].filename, "audio.wav");
    EXPECT_EQ(reqs[0].parts[0].content_type, "audio/wav");
    EXPECT_EQ(reqs[0].parts[0].content, encode_wav(take));
    EXPECT_EQ(reqs[0].parts[1].content, "whisper-large-v3");
    EXPECT_EQ(reqs[0].parts[2].content, "json");
    EXPECT_EQ(reqs[0].parts[3].content, "0");
    EXPECT_EQ(reqs[0].parts[4].content, "cs");
    EXPECT_EQ(reqs[0].parts[5].content, "Praha");
}

TEST_F(BatchTest, GroqLeavesOutAutoLanguageAndBlankPrompt) {
    server.always("POST", "/openai/v1/audio/transcriptions", Reply{200, R"({"text":"x"})"});
    // With language "auto" and a blank prompt, both fields are left out, leaving four parts.
    auto r = groq_transcribe("WAV", "k", "auto", "  ", s);
    ASSERT_TRUE(r.ok());
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].parts.size(), 4u);
}

TEST_F(BatchTest, TransientFailuresAreRetriedWithEvents) {
    cfg.groq_key = "gk";
    const std::string busy = R"({"error":{"message":"busy"}})";
    for (int i = 0; i < 3; ++i)
        server.queue("POST", "/openai/v1/audio/transcriptions", Reply{503, busy});
    server.queue("POST", "/openai/v1/audio/transcriptions", Reply{200, R"({"text":"konečně"})"});
    auto r = run(tone(48000));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "konečně");
    EXPECT_EQ(server.requests().size(), 4u);
    // Each attempt sends "cleanup" and each failed one is followed by "reconnect": four attempts
    // give four cleanups and three reconnects. Success keeps no take.
    EXPECT_EQ(
        t.shell.payloads("pelka://state"),
        (std::vector<std::string>{"\"cleanup\"", "\"reconnect\"", "\"cleanup\"", "\"reconnect\"",
                                  "\"cleanup\"", "\"reconnect\"", "\"cleanup\""}));
    EXPECT_TRUE(list_failed_recordings().empty());
}

TEST_F(BatchTest, FailuresKeepTheTake) {
    struct Case {
        const char* name;
        bool groq;
        std::vector<Reply> replies;
        const char* error;
        size_t requests;
    };
    // Four 503s use the first attempt plus all three retries and then give up, so the fifth reply
    // is never needed. 401 and 413 statuses fail at once. Each error starts with ASRCODE:saved:
    // because the take was kept.
    const Case cases[] = {
        {"four 503",
         true,
         {{503, R"({"error":{"message":"overloaded"}})"},
          {503, R"({"error":{"message":"overloaded"}})"},
          {503, R"({"error":{"message":"overloaded"}})"},
          {503, R"({"error":{"message":"overloaded"}})"}},
         "ASRCODE:saved: Groq HTTP 503 Service Unavailable: overloaded",
         4},
        {"backend 401",
         false,
         {{401, R"({"message":"no"})"}},
         "ASRCODE:saved: backend HTTP 401 Unauthorized: no",
         1},
        // An error page that is not JSON is judged by its status, not retried as a decode failure.
        {"413 html page",
         false,
         {{413, "<html>too big</html>", "text/html"}},
         "ASRCODE:saved: backend HTTP 413 Payload Too Large: ",
         1},
        {"groq 401 html",
         true,
         {{401, "<html>nope</html>", "text/html"}},
         "ASRCODE:saved: Groq HTTP 401 Unauthorized: ",
         1},
    };
    for (const auto& c : cases) {
        server.clear_scripts();
        server.clear_requests();
        cfg.groq_key = c.groq ? "gk" : "";
        const char* path = c.groq ? "/openai/v1/audio/transcriptions" : "/api/pelka/transcribe";
        for (const auto& reply : c.replies) server.queue("POST", path, reply);
        // Each failing run must add exactly one kept recording.
        auto before = list_failed_recordings().size();
        auto r = run(tone(48000));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text, c.error) << c.name;
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
        EXPECT_EQ(list_failed_recordings().size(), before + 1) << c.name;
    }
}

TEST_F(BatchTest, BodyThatIsNotJsonOnSuccessIsATransientDecodeFailure) {
    // The 200 reply with an HTML body is retried, and the second reply succeeds.
    server.queue("POST", "/api/pelka/transcribe", Reply{200, "<html>", "text/html"});
    server.queue("POST", "/api/pelka/transcribe", Reply{200, R"({"text":"ok"})"});
    auto r = run(tone(48000));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "ok");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(BatchTest, ReplyShapes) {
    // A text that is not a string, or no text at all, gives an empty result. A login_required that
    // is not a boolean is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"text":5})", ""},
        {R"({})", ""},
        {R"({"text":"  x ","login_required":"yes"})", "x"},
    };
    for (auto [body, want] : cases) {
        server.clear_scripts();
        server.always("POST", "/api/pelka/transcribe", Reply{200, body});
        auto r = run(tone(48000));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, want) << body;
    }
}

TEST_F(BatchTest, SignInRequest) {
    server.always("POST", "/api/pelka/transcribe",
                  Reply{200, R"({"text":"Ahoj","login_required":true})"});
    auto r = run(tone(48000));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "");
    EXPECT_EQ(shown, std::vector<std::string>{"login"});
    auto events = t.shell.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "pelka://login-required");
    EXPECT_EQ(t.shell.ops(),
              (std::vector<std::string>{"unminimize menu", "show menu", "focus menu"}));
}

TEST_F(BatchTest, KeptTakesAreCappedAndNeverOverwritten) {
    server.always("POST", "/api/pelka/transcribe", Reply{400, R"({"message":"bad"})"});
    // Eight failures within a few seconds: each keeps its own file, five stay.
    for (int i = 0; i < 8; ++i) ASSERT_FALSE(run(tone(48000 + i)).ok());
    auto kept = list_failed_recordings();
    ASSERT_EQ(kept.size(), 5u);
    // The newest take is among those kept.
    const std::string newest = encode_wav(resample_to_16k(tone(48007), 48000));
    bool found = false;
    for (auto& p : kept) {
        std::ifstream f(p, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        found = found || bytes == newest;
    }
    EXPECT_TRUE(found);
}

TEST_F(BatchTest, FolderThatCannotBeCreatedKeepsTheAttemptError) {
    std::filesystem::create_directories(data.data());
    // A plain file named failed blocks the folder, so the take cannot be saved. The error keeps
    // the attempt's own text, without the ASRCODE:saved: prefix.
    std::ofstream(data.data() / "failed") << "a file where the folder should be";
    server.always("POST", "/api/pelka/transcribe", Reply{401, R"({"message":"no"})"});
    auto r = run(tone(48000));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "backend HTTP 401 Unauthorized: no");
}

TEST(FailedRecordings, ListsLowerCaseWavOnlyOldestFirst) {
    DataFolder data;
    const auto dir = failed_recordings_dir();
    std::filesystem::create_directories(dir);
    // The .WAV and .txt files are skipped. The rest come out in name order, and "1712345678.wav"
    // sorts before "1712345678_001.wav" because '.' sorts before '_'.
    for (const char* n :
         {"1712345679.wav", "1712345678.WAV", "notes.txt", "1712345678_001.wav", "1712345678.wav"})
        std::ofstream(dir / n) << "x";
    std::vector<std::string> names;
    for (auto& p : list_failed_recordings()) names.push_back(p.filename().string());
    EXPECT_EQ(names,
              (std::vector<std::string>{"1712345678.wav", "1712345678_001.wav", "1712345679.wav"}));
}

TEST(FailedRecordings, MissingFolderIsAnEmptyList) {
    DataFolder data;
    // A data folder with no failed folder gives an empty list rather than an error.
    EXPECT_TRUE(list_failed_recordings().empty());
}

}  // namespace
}  // namespace pelka
