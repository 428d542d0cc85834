// A real dictation on the test desktop: the program is started with a sign-in
// already in config.json; audio goes into the virtual microphone while xdotool
// holds the hotkey; the stand-in recogniser's transcript must arrive in the
// target window's entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "a11y_bus.h"
#include "http_standin.h"
#include "target_support.h"
#include "ws_standin.h"

extern char** environ;

namespace pelka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program as a child process with its own data folder and test hooks.
class Program {
  public:
    Program(const fs::path& appdata, const std::vector<std::string>& extra_env) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            if (kv.rfind("APPDATA=", 0) == 0) continue;
            env.push_back(kv);
        }
        env.push_back("APPDATA=" + appdata.string());
        for (auto& e : extra_env) env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(PELKA_PROGRAM), nullptr};
        if (posix_spawn(&pid_, PELKA_PROGRAM, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 40; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

// Reports of the pages (the shell's test hook): every state and error event of
// the overlay page, every learned list, and the answer of retry_last_failed,
// which the page asks for a moment after the overlay showed "saved".
constexpr const char* kPageScript = R"JS(
(function () {
  if (!location.pathname.endsWith('overlay.html')) return;
  var report = function (t) { window.webkit.messageHandlers.pelkaTest.postMessage(t); };
  var api = window.__PELKA__;
  api.listen('pelka://state', function (e) {
    report('state ' + e.payload);
    // The overlay page's own handler has run by the next turn.
    setTimeout(function () {
      var dock = document.getElementById('dock');
      report('look ' + e.payload + ' ' + (dock ? dock.className : 'none'));
    }, 0);
  });
  api.listen('pelka://learned', function (e) { report('learned ' + JSON.stringify(e.payload)); });
  api.listen('pelka://error', function (e) {
    report('error ' + e.payload);
    if (e.payload !== 'saved') return;
    setTimeout(function () {
      api.invoke('retry_last_failed', {}).then(function (t) { report('retry ok ' + t); },
                                               function (t) { report('retry err ' + t); });
    }, 1500);
  });
})();
)JS";

class DictationE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs scripts/desktop-session";
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        dir = fs::temp_directory_path() /
              ("pelka-e2e-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "Pelka");
        std::ofstream(dir / "page.js") << kPageScript;
        backend.always("POST", "/api/pelka/dictionary", standin::Reply{200, "{}"});
    }
    void TearDown() override {
        program.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // config.json with a sign-in; `fields` adds or replaces members (JSON text).
    void write_config(const std::string& asr, bool auto_learn, const std::string& soniox_key = "") {
        std::ofstream(dir / "Pelka" / "config.json")
            << "{\n  \"hotkey\": \"F8\",\n  \"language\": \"cs\",\n  \"cleanup\": false,\n"
            << "  \"soniox_key\": \"" << soniox_key << "\",\n  \"anthropic_key\": \"\",\n"
            << "  \"asr\": \"" << asr
            << "\",\n  \"auto_learn\": " << (auto_learn ? "true" : "false")
            << ",\n  \"onboarded\": true,\n  \"interaction_sounds\": false,\n"
            << "  \"backend_url\": \"" << backend.base_url() << "\",\n"
            << "  \"auth_token\": \"tok-e2e\",\n  \"auth_email\": \"t@example.org\",\n"
            << "  \"hotkey_mode\": \"hold\",\n"
            << "  \"device_id\": \"0123456789abcdef0123456789abcdef\"\n}\n";
    }

    // Starts the program and waits for its setup step.
    void start_program() {
        program = std::make_unique<Program>(
            dir, std::vector<std::string>{"PELKA_TEST_STREAM_URL=" + ws.url(),
                                          "PELKA_TEST_GROQ_BASE=" + backend.base_url(),
                                          "PELKA_TEST_SCRIPT=" + (dir / "page.js").string(),
                                          "PELKA_TEST_OUT=" + (dir / "reports.txt").string()});
        ASSERT_TRUE(wait_report("native setup-done", 20s)) << read_file(dir / "reports.txt");
        ASSERT_TRUE(wait_report("page-loaded overlay", 20s)) << read_file(dir / "reports.txt");
        std::this_thread::sleep_for(300ms);  // the overlay page's listeners
    }

    bool wait_report(const std::string& needle, std::chrono::milliseconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (read_file(dir / "reports.txt").find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Holds the hotkey while speaking `length` of a tone into the microphone.
    void dictate(std::chrono::milliseconds length = 1200ms) {
        testing::MicFeed mic;
        ASSERT_TRUE(mic.ok());
        ASSERT_EQ(testing::run_program({"xdotool", "keydown", "F8"}), 0);
        mic.tone(300, 0.3, length);
        ASSERT_EQ(testing::run_program({"xdotool", "keyup", "F8"}), 0);
    }

    // The target's entry once it holds `text`.
    bool entry_becomes(testing::TargetApp& target, const std::string& text,
                       std::chrono::milliseconds timeout = 20s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            auto line = target.wait_line("ENTRY ", 500ms);
            if (line && line->size() >= 8 && line->substr(8) == text) return true;
        }
        return false;
    }

    fs::path dir;
    standin::HttpStandin backend;
    standin::WsStandin ws;
    std::unique_ptr<Program> program;
};

TEST_F(DictationE2E, BatchRoadPutsTheTranscriptIntoTheTarget) {
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Ahoj z dávkového přepisu"})"});
    write_config("batch", false);
    start_program();
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    dictate();

    EXPECT_TRUE(entry_becomes(target, "Ahoj z dávkového přepisu"));
    auto sent = backend.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-e2e");
    EXPECT_EQ(sent[0].body.substr(0, 4), "RIFF");
    EXPECT_TRUE(wait_report("overlay state done", 5s)) << read_file(dir / "reports.txt");
    // The overlay page follows the states in the real shell.
    EXPECT_TRUE(wait_report("overlay look cleanup work", 1s)) << read_file(dir / "reports.txt");
    EXPECT_TRUE(wait_report("overlay look done done", 1s)) << read_file(dir / "reports.txt");
    EXPECT_NE(read_file(dir / "Pelka" / "history.json").find("Ahoj z dávkového přepisu"),
              std::string::npos);
}

TEST_F(DictationE2E, StreamingRoadPutsTheTranscriptIntoTheTarget) {
    ws.on_frame([](standin::WsPeer& p, const standin::WsFrame& f) {
        if (f.kind == standin::WsFrame::Kind::Text && f.data.empty())
            p.send_text(R"({"tokens":[{"text":"Ahoj z proudu","is_final":true}],"finished":true})");
    });
    write_config("soniox", false, "own-key");
    start_program();
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    dictate();

    EXPECT_TRUE(entry_becomes(target, "Ahoj z proudu"));
    auto conns = ws.connections();
    ASSERT_FALSE(conns.empty());
    EXPECT_TRUE(conns[0].start_ok) << conns[0].start_problem;
    EXPECT_TRUE(backend.requests_to("/api/pelka/transcribe").empty());
}

TEST_F(DictationE2E, EditAfterADictationTeachesTheDictionary) {
    testing::PrivateA11yBus bus;  // the program and the target on a registry of their own
    ASSERT_TRUE(bus.ready());
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Dobrý den pane Novak"})"});
    write_config("batch", true);
    start_program();
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    dictate();
    ASSERT_TRUE(entry_becomes(target, "Dobrý den pane Novak"));
    std::this_thread::sleep_for(1500ms);  // the watcher has taken its first look
    target.send("SELECT Dobrý den pane Novák");

    EXPECT_TRUE(wait_report(R"(learned [{"from":"Novak","to":"Novák"}])", 15s))
        << read_file(dir / "reports.txt");
    EXPECT_NE(read_file(dir / "Pelka" / "dictionary.json").find("Novák"), std::string::npos);
    EXPECT_TRUE(backend.wait_for_requests(2, 5s));
    auto uploads = backend.requests_to("/api/pelka/dictionary");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].body.find("Novák"), std::string::npos);
}

TEST_F(DictationE2E, FailedRecognitionIsKeptAndRetried) {
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{401, R"({"message":"token expired"})"});
    write_config("batch", false);
    start_program();
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());

    dictate();

    ASSERT_TRUE(wait_report("overlay error saved", 15s)) << read_file(dir / "reports.txt");
    // The page asks for the retry a moment later; the service works again by then.
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Druhý pokus vyšel"})"});
    size_t kept = 0;
    for (auto& e : fs::directory_iterator(dir / "Pelka" / "failed")) kept += e.is_regular_file();
    EXPECT_EQ(kept, 1u);

    EXPECT_TRUE(wait_report("retry ok Druhý pokus vyšel", 15s)) << read_file(dir / "reports.txt");
    EXPECT_TRUE(fs::is_empty(dir / "Pelka" / "failed"));
    EXPECT_NE(read_file(dir / "Pelka" / "history.json").find("Druhý pokus vyšel"),
              std::string::npos);
}

}  // namespace
}  // namespace pelka
