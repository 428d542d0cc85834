// The streaming session against the WebSocket stand-in.
#include "recognition/soniox_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "recognition_support.h"
#include "ws_standin.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using standin::WsConnectionLog;
using standin::WsFrame;
using standin::WsPeer;
using standin::WsStandin;

// How long a test waits for what the session is bound to do: only a broken
// session reaches it, however loaded the machine is.
constexpr auto kPatience = 60s;

std::vector<int16_t> ramp(size_t n, int start = 0) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>((start + static_cast<int>(i)) % 30000);
    return v;
}

std::string pcm(const std::vector<int16_t>& v) {
    std::string out;
    for (int16_t s : v) {
        auto u = static_cast<uint16_t>(s);
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::string final_token(const std::string& text) {
    return R"({"tokens":[{"text":")" + text + R"(","is_final":true}]})";
}

bool is_end_frame(const WsFrame& f) {
    return f.kind == WsFrame::Kind::Text && f.data.empty();
}

// The audio frames of a connection, in order.
std::vector<std::string> audio(const WsConnectionLog& c) {
    std::vector<std::string> out;
    for (auto& f : c.frames)
        if (f.kind == WsFrame::Kind::Binary) out.push_back(f.data);
    return out;
}

// One session on its own thread, fed from the test.
class Stream {
  public:
    Stream(testing::TestApp& t, const RecognitionSettings& s, std::string language = "cs",
           uint32_t rate = 48000) {
        auto [tx, rx] = make_channel<SampleBlock>();
        tx_ = std::move(tx);
        rx_ = std::move(rx);
        Config cfg = default_config();
        cfg.soniox_key = "sk";
        cfg.language = language;
        CaptureFormat fmt;
        fmt.sample_rate = rate;
        result_ = std::async(std::launch::async, [&t, &s, cfg, fmt, this] {
            return soniox_stream(cfg, fmt, t.app, rx_, take_, s);
        });
    }
    // A test that stops early must not wait for ever on a session whose input is open.
    ~Stream() { end(); }
    void send(std::vector<int16_t> block) { tx_.send(std::move(block)); }
    void end() { tx_.reset(); }
    // The answer; the input is ended first unless `keep_open`.
    Result<std::string> result(bool keep_open = false) {
        if (!keep_open) end();
        return result_.get();
    }
    // Read once the session has answered.
    const std::vector<int16_t>& taken() const { return take_.samples; }
    bool input_ended() const { return take_.input_ended; }
    // The channel as the session left it to its caller.
    Receiver<SampleBlock>& channel() { return rx_; }

  private:
    Sender<SampleBlock> tx_;
    Receiver<SampleBlock> rx_;
    StreamTake take_;
    std::future<Result<std::string>> result_;
};

class StreamTest : public ::testing::Test {
  protected:
    testing::DataFolder data;
    testing::TestApp t;
    WsStandin server;
    RecognitionSettings s = default_recognition_settings();

    void SetUp() override {
        s.endpoints.stream_url = server.url();
        // A reply that ends the session comes long before this, on a loaded
        // machine too; a test of the final wait sets its own.
        s.timings.final_wait = 2s;
        s.timings.reply_wait = 60ms;
        s.timings.backoff_base = 1ms;
        s.timings.backoff_cap = 4ms;
        s.timings.ping_interval = 10s;
        s.timings.flush_interval =
            10s;  // only the tick at connection time, unless a test wants more
    }
    // The service answers the end of input with these final words and `finished`.
    void finish_with(const std::string& words) {
        server.on_frame([words](WsPeer& p, const WsFrame& f) {
            if (is_end_frame(f))
                p.send_text(R"({"tokens":[{"text":")" + words +
                            R"(","is_final":true}],"finished":true})");
        });
    }
    std::string log_text() const {
        std::ifstream f(data.data() / "pelka-log.txt");
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }
    // The session's first act on a connection it has made is a ping.
    bool wait_streaming(size_t conn) {
        return server.wait_until(
            [&](const auto& c) {
                if (c.size() <= conn) return false;
                for (const auto& f : c[conn].frames)
                    if (f.kind == WsFrame::Kind::Ping) return true;
                return false;
            },
            kPatience);
    }
    bool wait_frames(size_t conn, size_t n) {
        return server.wait_until(
            [&](const auto& c) { return c.size() > conn && c[conn].frames.size() >= n; },
            kPatience);
    }
};

TEST_F(StreamTest, StartMessageFramesAndFinishedReply) {
    finish_with("Ahoj světe");
    Stream st(t, s, "cs", 44100);
    auto a = ramp(1919), b = ramp(1, 1919), c = ramp(50, 1920);
    st.send(a);
    st.send(b);
    st.send(c);
    auto r = st.result();
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "Ahoj světe");
    auto conns = server.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_TRUE(conns[0].start_ok) << conns[0].start_problem;
    EXPECT_EQ(
        conns[0].frames[0].data,
        R"({"api_key":"sk","audio_format":"pcm_s16le","enable_endpoint_detection":true,)"
        R"("language_hints":["cs"],"model":"stt-rt-v4","num_channels":1,"sample_rate":44100})");
    EXPECT_EQ(conns[0].frames[1].kind, WsFrame::Kind::Ping);  // a ping at once on connecting
    auto all = ramp(1970);
    EXPECT_EQ(st.taken(), all);
    // The 1920th sample fills a 3840-byte frame; the end of input sends the 100 bytes left.
    EXPECT_EQ(audio(conns[0]), (std::vector<std::string>{pcm(ramp(1920)), pcm(c)}));
    EXPECT_TRUE(is_end_frame(conns[0].frames.back()));
    auto partials = t.shell.payloads("pelka://partial");
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(partials[0], R"({"final":"Ahoj světe","partial":""})");
}

TEST_F(StreamTest, LanguageHints) {
    const std::pair<const char*, bool> cases[] = {{"", false}, {"auto", false}, {"Auto", true}};
    for (auto [lang, hint] : cases) {
        finish_with("x");
        Stream st(t, s, lang);
        ASSERT_TRUE(st.result().ok());
        auto conns = server.connections();
        const auto& start = conns.back().frames[0].data;
        EXPECT_TRUE(conns.back().start_ok) << conns.back().start_problem;
        EXPECT_EQ(start.find("language_hints") != std::string::npos, hint) << lang;
    }
}

TEST_F(StreamTest, FinalWaitAddsThePartialText) {
    s.timings.final_wait = 150ms;
    // Replies come while audio flows; nothing after the end of input.
    server.on_frame([](WsPeer& p, const WsFrame& f) {
        if (f.kind == WsFrame::Kind::Binary)
            p.send_text(
                R"({"tokens":[{"text":"Ahoj ","is_final":true},{"text":"svět"},{"text":"<end>","is_final":true}]})");
    });
    Stream st(t, s);
    st.send(ramp(1920));
    ASSERT_TRUE(server.wait_until(
        [](const auto& c) { return !c.empty() && c[0].frames.size() >= 3; }, kPatience));
    // Let the reply arrive before the input ends.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 500 && t.shell.payloads("pelka://partial").empty(); ++i)
            std::this_thread::sleep_for(2ms);
        return !t.shell.payloads("pelka://partial").empty();
    }());
    auto r = st.result();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "Ahoj svět");
    EXPECT_EQ(t.shell.payloads("pelka://partial")[0], R"({"final":"Ahoj ","partial":"svět"})");
}

TEST_F(StreamTest, EndsAfterTheEndOfInput) {
    // Room for the close or drop that follows the reply to arrive before the
    // wait after that reply is over, on a loaded machine too.
    s.timings.reply_wait = 500ms;
    struct Case {
        const char* name;
        std::function<void(WsPeer&)> on_end;
        const char* want;
    };
    const std::string partial_reply =
        R"({"tokens":[{"text":"Ahoj","is_final":true},{"text":" svět"}]})";
    const Case cases[] = {
        {"close frame",
         [&](WsPeer& p) {
             p.send_text(partial_reply);
             p.close(1000);
         },
         "Ahoj"},
        {"dropped",
         [&](WsPeer& p) {
             p.send_text(partial_reply);
             p.drop(20ms);
         },
         "Ahoj"},
        {"deadline", [&](WsPeer& p) { p.send_text(partial_reply); }, "Ahoj svět"},
        {"binary reply",
         [&](WsPeer& p) {
             p.send_binary(R"({"tokens":[{"text":"Bin","is_final":true}],"finished":true})");
         },
         "Bin"},
        {"finished drops partial",
         [&](WsPeer& p) {
             p.send_text(partial_reply);
             p.send_text(R"({"finished":true})");
         },
         "Ahoj"},
    };
    for (const auto& c : cases) {
        server.on_frame([&](WsPeer& p, const WsFrame& f) {
            if (is_end_frame(f)) c.on_end(p);
        });
        Stream st(t, s);
        st.send(ramp(100));
        auto r = st.result();
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text;
        EXPECT_EQ(*r, c.want) << c.name;
        EXPECT_TRUE(st.input_ended()) << c.name;
    }
}

TEST_F(StreamTest, ErrorRepliesCarryTheirClass) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"error_code":401,"error_message":"Your BALANCE is empty"})",
         "ASRCODE:billing: Soniox 401: Your BALANCE is empty"},
        {R"({"error_code":500,"error_message":"bad api key"})",
         "ASRCODE:auth: Soniox 500: bad api key"},
        {R"({"error_code":503})", "ASRCODE:server: Soniox 503: "},
        {R"({"error_code":402,"tokens":[{"text":"x","is_final":true}]})",
         "ASRCODE:billing: Soniox 402: "},
    };
    for (auto [reply, want] : cases) {
        std::string rep = reply;
        server.on_frame([rep](WsPeer& p, const WsFrame& f) {
            if (f.kind == WsFrame::Kind::Binary) p.send_text(rep);
        });
        Stream st(t, s);
        st.send(ramp(1920));
        auto r = st.result();
        ASSERT_FALSE(r.ok()) << reply;
        EXPECT_EQ(r.error().text, want);
    }
}

TEST_F(StreamTest, UnreachableServiceGivesUpAfterSixRetries) {
    s.endpoints.stream_url = "ws://127.0.0.1:1/transcribe-websocket";
    Stream st(t, s);
    auto r = st.result(/*keep_open=*/true);  // the user still speaks: every retry is made
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "ASRCODE:net: connect selhal po 7 pokusech: Connection refused");
    EXPECT_EQ(t.shell.payloads("pelka://state"), std::vector<std::string>(6, "\"reconnect\""));
    const std::string log = log_text();
    size_t count = 0;
    for (size_t p = 0;
         (p = log.find("WS connect failed: Connection refused", p)) != std::string::npos; ++p)
        ++count;
    EXPECT_EQ(count, 7u);
}

TEST_F(StreamTest, TakeEndingDuringTheBackOffEndsTheSessionWithoutMoreAttempts) {
    s.endpoints.stream_url = "ws://127.0.0.1:1/transcribe-websocket";
    s.timings.backoff_base = 60s;
    s.timings.backoff_cap = 60s;
    Stream st(t, s);
    // The first attempt has failed once the overlay hears of the reconnection.
    for (int i = 0; i < 2000 && t.shell.payloads("pelka://state").empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(t.shell.payloads("pelka://state").empty());
    auto r = st.result();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "ASRCODE:net: connect selhal po 1 pokusech: Connection refused");
}

TEST_F(StreamTest, ReconnectsAfterADropAndResendsTheStartMessage) {
    server.on_frame([](WsPeer& p, const WsFrame& f) {
        if (p.index() == 0 && f.kind == WsFrame::Kind::Binary) {
            p.send_text(final_token("Ahoj "));
            p.drop(10ms);
        }
        if (p.index() == 1 && is_end_frame(f))
            p.send_text(R"({"tokens":[{"text":"znovu","is_final":true}],"finished":true})");
    });
    Stream st(t, s);
    st.send(ramp(1920));
    ASSERT_TRUE(wait_streaming(1));  // the take goes on once the session is back
    st.send(ramp(1920, 5));
    auto r = st.result();
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "Ahoj znovu");
    auto conns = server.connections();
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].frames[0].data, conns[1].frames[0].data);
    EXPECT_TRUE(conns[1].start_ok);
    auto states = t.shell.payloads("pelka://state");
    EXPECT_EQ(states, (std::vector<std::string>{"\"reconnect\"", "\"recording\""}));
    EXPECT_NE(log_text().find("WS reconnect #1 (backoff)"), std::string::npos);
}

TEST_F(StreamTest, EachSuccessfulConnectionStartsTheCountAgain) {
    // Connections 0 and 1 break after their first audio frame; connection 2 finishes.
    server.on_frame([](WsPeer& p, const WsFrame& f) {
        if (p.index() < 2 && f.kind == WsFrame::Kind::Binary) p.drop();
        if (p.index() == 2 && is_end_frame(f)) p.send_text(R"({"finished":true})");
    });
    Stream st(t, s);
    for (size_t conn = 0; conn < 3; ++conn) {
        // The audio goes out once the session is streaming on this connection
        // (not when the service merely has its start message): a take that
        // ended while the session was still connecting after a failure would
        // end the session there.
        ASSERT_TRUE(wait_streaming(conn)) << "connection " << conn;
        st.send(ramp(1920));
    }
    ASSERT_TRUE(st.result().ok());
    const std::string log = log_text();
    EXPECT_EQ(log.find("WS reconnect #2"), std::string::npos) << log;
    EXPECT_NE(log.find("WS reconnect #1"), log.rfind("WS reconnect #1")) << log;
    EXPECT_EQ(t.shell.payloads("pelka://state"),
              (std::vector<std::string>{"\"reconnect\"", "\"recording\"", "\"reconnect\"",
                                        "\"recording\""}));
}

TEST_F(StreamTest, ConnectionLostForGoodAfterFinalTextAnswersTheText) {
    server.on_frame([this](WsPeer& p, const WsFrame& f) {
        if (p.index() == 0 && f.kind == WsFrame::Kind::Binary) {
            server.refuse_next(100);
            p.send_text(final_token("Ahoj"));
            p.drop(10ms);
        }
    });
    Stream st(t, s);
    st.send(ramp(1920));
    // The session gives up on its own while the input is still open.
    auto r = st.result(/*keep_open=*/true);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(*r, "Ahoj");
    EXPECT_FALSE(st.input_ended());  // the service never heard the rest of the take
}

// However the session ends, no sample is lost: what it took is in the take (also
// what waited while no connection was up), and what it did not take stays in
// the channel for the caller, in order.
TEST_F(StreamTest, SamplesItDidNotSendStayWithTheCaller) {
    server.refuse_next(1000);
    Stream st(t, s);
    const auto before = ramp(5000), after = ramp(3000, 5000);
    st.send(before);
    auto r = st.result(/*keep_open=*/true);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(st.input_ended());
    st.send(after);
    st.end();
    std::vector<int16_t> all = st.taken();
    while (auto block = st.channel().recv()) all.insert(all.end(), block->begin(), block->end());
    EXPECT_EQ(all, ramp(8000));
}

TEST_F(StreamTest, LevelAndFlushTicks) {
    s.timings.flush_interval = 20ms;
    server.on_frame([](WsPeer& p, const WsFrame& f) {
        if (is_end_frame(f)) p.send_text(R"({"finished":true})");
    });
    Stream st(t, s);
    std::vector<int16_t> square(100);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 32767 : -32767;
    st.send(square);
    // The flush tick sends the 200 pending bytes long before the end of input.
    ASSERT_TRUE(server.wait_until([](const auto& c) { return !c.empty() && !audio(c[0]).empty(); },
                                  kPatience));
    auto r = st.result();
    ASSERT_TRUE(r.ok());
    auto conns = server.connections();
    EXPECT_EQ(audio(conns[0])[0], pcm(square));
    auto levels = t.shell.payloads("pelka://level");
    ASSERT_FALSE(levels.empty());
    EXPECT_NE(std::find(levels.begin(), levels.end(), "1.0"), levels.end());
}

TEST(StreamTls, SelfSignedCertificate) {
    testing::DataFolder data;
    const std::string cert = (data.root() / "cert.pem").string();
    const std::string key = (data.root() / "key.pem").string();
    ASSERT_TRUE(standin::make_self_signed_cert(cert, key));
    WsStandin server(standin::TlsFiles{cert, key});
    server.on_frame([](WsPeer& p, const WsFrame& f) {
        if (is_end_frame(f))
            p.send_text(R"({"tokens":[{"text":"tls","is_final":true}],"finished":true})");
    });
    testing::TestApp t;
    RecognitionSettings s = default_recognition_settings();
    s.endpoints.stream_url = server.url();
    s.timings.backoff_base = 1ms;
    s.timings.backoff_cap = 2ms;
    s.timings.final_wait = 2s;  // the reply ends the session well before

    // Trusted through the test's own root: streams normally.
    s.endpoints.stream_ca_file = cert;
    {
        Stream st(t, s);
        st.send(ramp(10));
        auto r = st.result();
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(*r, "tls");
        EXPECT_TRUE(server.connections().at(0).start_ok);
    }
    // Not trusted: every connection attempt fails the handshake.
    s.endpoints.stream_ca_file = "";
    {
        Stream st(t, s);
        auto r = st.result(/*keep_open=*/true);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text.rfind("ASRCODE:net: connect selhal po 7 pokusech: ", 0), 0u)
            << r.error().text;
        EXPECT_NE(r.error().text.find("certificate verify failed"), std::string::npos)
            << r.error().text;
    }
}

}  // namespace
}  // namespace pelka
