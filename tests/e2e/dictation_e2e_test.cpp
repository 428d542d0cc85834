// A real dictation on the test desktop: the program is started with a sign-in
// already in config.json; audio goes into the virtual microphone while xdotool
// holds the hotkey; the stand-in recogniser's transcript must arrive in the
// target window's entry.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "a11y_bus.h"
#include "desktop_run.h"
#include "http_standin.h"
#include "target_support.h"
#include "ws_standin.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_file;

// Reports of the pages (the shell's test hook): every state and error event of
// the overlay page and the text it shows for an error, every learned list, and
// the answer of retry_last_failed, which the page asks for a moment after the
// overlay showed "saved" (and every second after "offline", until it works).
constexpr const char* kPageScript = R"JS(
(function () {
  if (!location.pathname.endsWith('overlay.html')) return;
  var report = function (t) { window.webkit.messageHandlers.pelkaTest.postMessage(t); };
  var api = window.__PELKA__;
  var listening = [];
  listening.push(api.listen('pelka://state', function (e) {
    report('state ' + e.payload);
    // The overlay page's own handler has run by the next turn.
    setTimeout(function () {
      var dock = document.getElementById('dock');
      report('look ' + e.payload + ' ' + (dock ? dock.className : 'none'));
    }, 0);
  }));
  listening.push(api.listen('pelka://learned', function (e) {
    report('learned ' + JSON.stringify(e.payload));
  }));
  listening.push(api.listen('pelka://error', function (e) {
    report('error ' + e.payload);
    // What the overlay page shows for it, once its own handler has run.
    setTimeout(function () {
      report('text ' + document.getElementById('text').textContent);
    }, 0);
    if (e.payload === 'offline') {
      // Retried every second until it works: the test installs the engine meanwhile.
      var tries = 0;
      var retry = function () {
        api.invoke('retry_last_failed', {}).then(function (t) { report('retry ok ' + t); },
                                                 function (t) {
          report('retry err ' + t);
          if (++tries < 60) setTimeout(retry, 1000);
        });
      };
      setTimeout(retry, 500);
      return;
    }
    if (e.payload !== 'saved') return;
    setTimeout(function () {
      api.invoke('retry_last_failed', {}).then(function (t) { report('retry ok ' + t); },
                                               function (t) { report('retry err ' + t); });
    }, 1500);
  }));
  Promise.all(listening).then(function () { report('listening'); });
})();
)JS";

class DictationE2E : public testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        set_page_script(kPageScript);
        backend.always("POST", "/api/pelka/dictionary", standin::Reply{200, "{}"});
        extra_env_ = {{"PELKA_TEST_STREAM_URL", ws.url()},
                      {"PELKA_TEST_GROQ_BASE", backend.base_url()}};
    }

    // config.json with a sign-in already made.
    void write_config(const std::string& asr, bool auto_learn, const std::string& soniox_key = "") {
        testing::TestConfig c;
        c.backend_url = backend.base_url();
        c.asr = asr;
        c.auto_learn = auto_learn;
        c.soniox_key = soniox_key;
        c.auth_token = "tok-e2e";
        c.auth_email = "t@example.org";
        c.device_id = "0123456789abcdef0123456789abcdef";
        DesktopTest::write_config(c);
    }

    // Starts the program and waits until the overlay page listens.
    void start_program() {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(line_comes("native setup-done")) << report();
        ASSERT_TRUE(line_comes("overlay listening")) << report();
    }

    bool wait_report(const std::string& needle, std::chrono::milliseconds timeout) {
        return testing::wait_until(
            [&] { return read_file(out_file()).find(needle) != std::string::npos; }, timeout);
    }

    standin::HttpStandin backend;
    standin::WsStandin ws;
};

TEST_F(DictationE2E, BatchRoadPutsTheTranscriptIntoTheTarget) {
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Ahoj z dávkového přepisu"})"});
    write_config("batch", false);
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    ASSERT_NO_FATAL_FAILURE(testing::dictate());

    EXPECT_TRUE(testing::entry_becomes(target, "Ahoj z dávkového přepisu"));
    auto sent = backend.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-e2e");
    EXPECT_EQ(sent[0].body.substr(0, 4), "RIFF");
    EXPECT_TRUE(wait_report("overlay state done", 5s)) << report();
    // The overlay page follows the states in the real shell.
    EXPECT_TRUE(wait_report("overlay look cleanup work", 1s)) << report();
    EXPECT_TRUE(wait_report("overlay look done done", 1s)) << report();
    EXPECT_NE(read_file(data_dir() / "history.json").find("Ahoj z dávkového přepisu"),
              std::string::npos);
}

TEST_F(DictationE2E, StreamingRoadPutsTheTranscriptIntoTheTarget) {
    ws.on_frame([](standin::WsPeer& p, const standin::WsFrame& f) {
        if (f.kind == standin::WsFrame::Kind::Text && f.data.empty())
            p.send_text(R"({"tokens":[{"text":"Ahoj z proudu","is_final":true}],"finished":true})");
    });
    write_config("soniox", false, "own-key");
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    ASSERT_NO_FATAL_FAILURE(testing::dictate());

    EXPECT_TRUE(testing::entry_becomes(target, "Ahoj z proudu"));
    auto conns = ws.connections();
    ASSERT_FALSE(conns.empty());
    EXPECT_TRUE(conns[0].start_ok) << conns[0].start_problem;
    EXPECT_TRUE(backend.requests_to("/api/pelka/transcribe").empty());
}

// The default road of a new user: streaming with a temporary key. The service
// breaks down early in the take while the user goes on speaking; the whole
// phrase still lands, through batch recognition of the whole take.
TEST_F(DictationE2E, StreamFailingMidTakeFallsBackToBatchWithTheWholeTake) {
    backend.always("POST", "/api/pelka/ephemeral", standin::Reply{200, R"({"api_key":"ek-e2e"})"});
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Celá věta až do konce"})"});
    ws.on_connect([](standin::WsPeer& p) {
        p.send_text(R"({"error_code":503,"error_message":"přetíženo"})", 500ms);
    });
    write_config("groq", false);
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    ASSERT_NO_FATAL_FAILURE(testing::dictate(3000ms));

    EXPECT_TRUE(testing::entry_becomes(target, "Celá věta až do konce"));
    auto conns = ws.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_NE(conns[0].frames.at(0).data.find("\"ek-e2e\""), std::string::npos);
    EXPECT_TRUE(conns[0].ended);
    // The batch service got the take to its end (16 kHz, 16-bit mono after a
    // 44-byte header), not the half second the stream had.
    auto sent = backend.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_GT(sent[0].body.size(), 44u);
    const double seconds = static_cast<double>(sent[0].body.size() - 44) / 32000.0;
    EXPECT_GT(seconds, 2.2) << "the fall-back had " << seconds << " s of a 3 s take";
    EXPECT_TRUE(wait_report("overlay look cleanup work", 5s)) << report();
}

TEST_F(DictationE2E, EditAfterADictationTeachesTheDictionary) {
    testing::PrivateA11yBus bus;  // the program and the target on a registry of their own
    ASSERT_TRUE(bus.ready());
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Dobrý den pane Novak"})"});
    write_config("batch", true);
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    ASSERT_NO_FATAL_FAILURE(testing::dictate());
    ASSERT_TRUE(testing::entry_becomes(target, "Dobrý den pane Novak"));
    // The watcher's first look (0.9 s after the paste) is its baseline; the first
    // accessibility round trip can take seconds on a loaded machine, so the edit
    // waits until the field has been read.
    ASSERT_TRUE(target.wait_line("TEXT-READ", 30s)) << report();
    target.send("SELECT Dobrý den pane Novák");

    EXPECT_TRUE(wait_report(R"(learned [{"from":"Novak","to":"Novák"}])", 15s)) << report();
    EXPECT_NE(read_file(data_dir() / "dictionary.json").find("Novák"), std::string::npos);
    EXPECT_TRUE(backend.wait_for_requests(2, 5s));
    auto uploads = backend.requests_to("/api/pelka/dictionary");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].body.find("Novák"), std::string::npos);
}

// A terminal as the target: xterm pastes PRIMARY on Shift+Insert, where Ctrl+V
// would arrive as a literal ^V (0x16) and insert nothing.
TEST_F(DictationE2E, DictationLandsInXterm) {
    const std::string said = "Ahoj z terminálu, žluťoučký kůň";
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Ahoj z terminálu, žluťoučký kůň"})"});
    write_config("batch", false);
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::XtermTarget xterm;
    ASSERT_TRUE(xterm.ok());
    ASSERT_TRUE(testing::wait_until([&] {
        return testing::sh("xdotool getactivewindow getwindowpid 2>/dev/null") ==
               std::to_string(xterm.pid());
    }));

    ASSERT_NO_FATAL_FAILURE(testing::dictate());

    EXPECT_TRUE(xterm.receives(said, testing::kPatience)) << xterm.received() << report();
    EXPECT_EQ(xterm.received().find('\x16'), std::string::npos);
    EXPECT_TRUE(wait_report("overlay state done", 5s)) << report();
    EXPECT_NE(read_file(data_dir() / "history.json").find(said), std::string::npos);
}

TEST_F(DictationE2E, FailedRecognitionIsKeptAndRetried) {
    // The first upload is refused (not retried on a 401); the retry the page asks
    // for a moment after "saved" finds the service working again.
    backend.queue("POST", "/api/pelka/transcribe",
                  standin::Reply{401, R"({"message":"token expired"})"});
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Druhý pokus vyšel"})"});
    write_config("batch", false);
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    ASSERT_NO_FATAL_FAILURE(testing::dictate());

    ASSERT_TRUE(wait_report("overlay error saved", 15s)) << report();
    EXPECT_TRUE(wait_report("retry ok Druhý pokus vyšel", 15s)) << report();
    // The retry sent the kept take itself, and took it out of "failed".
    auto sent = backend.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_TRUE(fs::is_empty(data_dir() / "failed"));
    EXPECT_NE(read_file(data_dir() / "history.json").find("Druhý pokus vyšel"), std::string::npos);
}

// Offline mode on a desktop without whisper-cli: the dictation says that the
// offline engine is missing (not that the connection is), and keeps the take. Once
// whisper-cli is installed on PATH (the fake engine program), Retry recognises the
// kept take with it, and the next dictation runs it too.
TEST_F(DictationE2E, OfflineModeWithoutTheEngineKeepsTheTakeUntilWhisperCliIsInstalled) {
    // The program also looks in the usual install folders: none may hold one here.
    const char* home = std::getenv("HOME");
    for (const std::string dir : {std::string("/usr/local/bin"), std::string("/usr/bin"),
                                  std::string(home ? home : "/nonexistent") + "/.local/bin"})
        ASSERT_FALSE(fs::exists(dir + "/whisper-cli"))
            << "this test needs a desktop without whisper-cli; " << dir << " has one";
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    const char* path = std::getenv("PATH");
    extra_env_["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    extra_env_["FAKE_WHISPER_SYSTEM"] = "1";
    extra_env_["FAKE_WHISPER_TEXT"] = "Ahoj z offline jádra";
    write_config("local", false);
    // The model was downloaded; only the program is missing.
    fs::create_directories(data_dir() / "local");
    std::ofstream(data_dir() / "local" / "ggml-base.bin") << "model";
    ASSERT_NO_FATAL_FAILURE(start_program());
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    ASSERT_NO_FATAL_FAILURE(testing::dictate());

    ASSERT_TRUE(wait_report("overlay error offline", 15s)) << report();
    EXPECT_TRUE(
        wait_report("overlay text ⚠️ Offline rezim neni stazeny. Otevri Nastaveni a "
                    "klikni Stahnout offline jadro.",
                    5s))
        << report();
    EXPECT_TRUE(wait_report("overlay retry err Offline rezim neni stazeny.", 10s)) << report();
    ASSERT_EQ(std::distance(fs::directory_iterator(data_dir() / "failed"), {}), 1) << report();
    EXPECT_TRUE(backend.requests_to("/api/pelka/transcribe").empty());

    fs::copy_file(PELKA_BINARY_DIR "/tools/fake_whisper_cli/bin/whisper-cli", bin / "whisper-cli");
    EXPECT_TRUE(wait_report("overlay retry ok Ahoj z offline jádra", 15s)) << report();
    EXPECT_TRUE(fs::is_empty(data_dir() / "failed"));
    EXPECT_NE(read_file(data_dir() / "history.json").find("Ahoj z offline jádra"),
              std::string::npos);

    ASSERT_NO_FATAL_FAILURE(testing::dictate());
    EXPECT_TRUE(testing::entry_becomes(target, "Ahoj z offline jádra")) << report();
    EXPECT_TRUE(backend.requests_to("/api/pelka/transcribe").empty())
        << "no audio left the computer";
}

}  // namespace
}  // namespace pelka
