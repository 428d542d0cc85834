// The settings window of the real `pelka` on the test desktop (scripts/desktop-session),
// used the way a person does: the window is shown by a second start of the program,
// and xdotool clicks the page's controls at their places on the screen and presses
// the keys. The test hook (PELKA_TEST_SCRIPT and PELKA_TEST_OUT) only watches: the
// script below reports where the controls are, what they show, the page's visibility
// and the program's dictation states, one line each ("settings <report>").
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend_standin.h"
#include "e2e_support.h"
#include "target_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelka::testing::read_file;
using pelka::testing::run_program;
using pelka::testing::wait_until;

// Generous: the machine running the desktop tests may be busy.
constexpr auto kPatience = 30s;
// How long a key that is no hotkey is given to start a dictation anyway.
constexpr auto kNoDictationWindow = 1500ms;

const char* kPageScript = R"JS((function () {
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  // The main window comes up by itself when nobody is signed in (the sign-in notice).
  if (/\/menu\.html$/.test(location.pathname)) {
    document.addEventListener('visibilitychange', function () {
      rep('visibility ' + document.visibilityState);
    });
  }
  if (!/\/settings\.html$/.test(location.pathname)) return;
  var one = function (s) { return s === '' ? '(empty)' : String(s).replace(/\n/g, '\\n'); };
  var api = window.__PELKA__;
  api.listen('pelka://state', function (e) { rep('state ' + e.payload); });
  // Anything the page logs as an error or leaves uncaught from here on.
  var logError = console.error;
  console.error = function () {
    rep('page-error ' + Array.prototype.join.call(arguments, ' '));
    return logError.apply(console, arguments);
  };
  window.addEventListener('error', function (e) { rep('page-error ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { rep('page-error ' + e.reason); });

  // Where the controls are (their centres, in the window's own coordinates).
  var places = {
    general: '.tab[data-tab="general"]', transcription: '.tab[data-tab="transcription"]',
    account: '.tab[data-tab="account"]', hotkey: '#hotkey', save: '#save',
    miccheck: '#miccheck', email: '#acc-email', magic: '#acc-magic'
  };
  function reportPlaces() {
    Object.keys(places).forEach(function (name) {
      var r = document.querySelector(places[name]).getBoundingClientRect();
      if (r.width > 0 && r.height > 0) {
        rep('place ' + name + ' ' + Math.round(r.left + r.width / 2) + ' ' +
            Math.round(r.top + r.height / 2));
      }
    });
    rep('places-done');
  }
  document.addEventListener('visibilitychange', function () {
    rep('visibility ' + document.visibilityState);
    if (document.visibilityState === 'visible') setTimeout(reportPlaces, 400);
  });
  // A tab's section rises into place over 0.3 s.
  document.addEventListener('click', function () { setTimeout(reportPlaces, 400); }, true);

  // What the controls show.
  var texts = { hotkey: '#hotkey', status: '#ok', testout: '#testout', who: '#acc-who',
                accstatus: '#acc-status' };
  Object.keys(texts).forEach(function (name) {
    var el = document.querySelector(texts[name]);
    new MutationObserver(function () { rep('text ' + name + ' ' + one(el.textContent)); })
      .observe(el, { childList: true, characterData: true, subtree: true });
  });
  var devices = document.getElementById('input_device');
  new MutationObserver(function () {
    rep('devices ' + JSON.stringify(Array.prototype.map.call(devices.options,
      function (o) { return o.textContent; })));
  }).observe(devices, { childList: true });
  var signedIn = document.getElementById('acc-in');
  new MutationObserver(function () { rep('signed-in ' + !signedIn.hidden); })
    .observe(signedIn, { attributes: true, attributeFilter: ['hidden'] });
  rep('watching');
})();
)JS";

std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class SettingsWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/desktop-session";
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        char tmpl[] = "/tmp/pelka-settings-e2e.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "appdata" / "Pelka");
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        std::ofstream(root_ / "page.js") << kPageScript;
    }
    void TearDown() override {
        for (const auto& l : lines())
            EXPECT_EQ(l.rfind("settings page-error", 0), std::string::npos) << l;
        program_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path config_file() const { return root_ / "appdata" / "Pelka" / "config.json"; }

    std::map<std::string, std::string> env() const {
        return {{"APPDATA", (root_ / "appdata").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"PELKA_TEST_SCRIPT", (root_ / "page.js").string()},
                {"PELKA_TEST_OUT", (root_ / "out.txt").string()}};
    }

    void start_program(const pelka::testing::TestConfig& config) {
        pelka::testing::write_config(config_file(), config);
        program_ = std::make_unique<pelka::testing::Program>(env());
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(line_comes("native setup-done")) << report();
        ASSERT_TRUE(line_comes("settings watching")) << report();
        // Signed out, the main window shows itself a moment after start-up; the
        // settings are shown after that, so it never lands over them mid-test.
        if (config.auth_token.empty()) {
            ASSERT_TRUE(line_comes("menu visibility visible")) << report();
        }
    }

    // A second start of the program shows the settings of the running one.
    void show_settings() {
        const size_t before = lines().size();
        {
            pelka::testing::Program second(env());
            ASSERT_TRUE(second.started());
            ASSERT_TRUE(wait_until([&] { return !second.running(); }, kPatience));
        }
        ASSERT_TRUE(line_comes_after(before, "settings visibility visible")) << report();
        ASSERT_TRUE(line_comes_after(before, "settings places-done")) << report();
    }

    // The settings window's X id while it is shown.
    std::string window_id() const {
        return sh("xdotool search --onlyvisible --name 'Pelka — Nastavení' 2>/dev/null | head -1");
    }

    // A real click on a control of the page, at its last reported place.
    void click(const std::string& name) {
        auto at = place(name);
        ASSERT_TRUE(at) << "no place of " << name << "\n" << report();
        const std::string id = window_id();
        ASSERT_FALSE(id.empty()) << "the settings window is not shown";
        const size_t before = lines().size();
        ASSERT_EQ(run_program({"xdotool", "mousemove", "--window", id, std::to_string(at->first),
                               std::to_string(at->second), "click", "1"}),
                  0);
        // Every click is followed by the places as they are after it.
        ASSERT_TRUE(line_comes_after(before, "settings places-done")) << report();
    }

    std::optional<std::pair<int, int>> place(const std::string& name) const {
        const std::string prefix = "settings place " + name + " ";
        std::optional<std::pair<int, int>> found;
        for (const auto& l : lines()) {
            if (l.rfind(prefix, 0) != 0) continue;
            int x = 0, y = 0;
            if (std::sscanf(l.c_str() + prefix.size(), "%d %d", &x, &y) == 2) found = {x, y};
        }
        return found;
    }

    std::vector<std::string> lines() const {
        std::ifstream in(root_ / "out.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    std::string report() const { return read_file(root_ / "out.txt"); }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const auto& l : lines()) n += l == line;
        return n;
    }
    bool line_comes(const std::string& line) { return line_comes_after(0, line); }
    bool line_comes_after(size_t from, const std::string& line) {
        return wait_until(
            [&] {
                auto all = lines();
                for (size_t i = from; i < all.size(); ++i)
                    if (all[i] == line) return true;
                return false;
            },
            kPatience);
    }
    // The newest line that starts with `prefix`, once there is one.
    std::string latest(const std::string& prefix) {
        std::string found;
        wait_until(
            [&] {
                for (const auto& l : lines())
                    if (l.rfind(prefix, 0) == 0) found = l;
                return !found.empty();
            },
            kPatience);
        return found;
    }

    fs::path root_;
    std::unique_ptr<pelka::testing::Program> program_;
};

TEST_F(SettingsWindow, CapturedHotkeyIsSavedAndArmed) {
    pelka::standin::BackendStandin backend;
    backend.http().handle("POST", "/api/pelka/transcribe",
                          [](const pelka::standin::RecordedRequest&) {
                              return pelka::standin::reply(200, R"({"text":"Ahoj"})");
                          });
    pelka::testing::TestConfig config;
    config.backend_url = backend.base_url();
    config.auth_token = "tok-e2e";
    config.auth_email = "t@example.org";
    ASSERT_NO_FATAL_FAILURE(start_program(config));
    ASSERT_NO_FATAL_FAILURE(show_settings());
    ASSERT_EQ(latest("settings text hotkey "), "settings text hotkey F8");

    ASSERT_NO_FATAL_FAILURE(click("hotkey"));
    ASSERT_TRUE(line_comes("settings text hotkey Stiskni klávesu…")) << report();
    ASSERT_EQ(run_program({"xdotool", "key", "F9"}), 0);
    ASSERT_TRUE(line_comes("settings text hotkey F9")) << report();
    ASSERT_NO_FATAL_FAILURE(click("save"));
    EXPECT_TRUE(line_comes("settings text status Uloženo ✓")) << report();

    // The window hides itself after the save, and the page is told.
    ASSERT_TRUE(line_comes("settings visibility hidden")) << report();
    EXPECT_TRUE(wait_until([&] { return window_id().empty(); }, kPatience));
    EXPECT_NE(read_file(config_file()).find(R"("hotkey": "F9")"), std::string::npos)
        << read_file(config_file());

    // The old key no longer starts a dictation; the new one does.
    ASSERT_EQ(run_program({"xdotool", "key", "F8"}), 0);
    std::this_thread::sleep_for(kNoDictationWindow);
    EXPECT_EQ(count("settings state recording"), 0u) << report();

    pelka::testing::MicFeed mic;
    ASSERT_TRUE(mic.ok());
    ASSERT_EQ(run_program({"xdotool", "keydown", "F9"}), 0);
    mic.tone(300, 0.3, 1200ms);
    ASSERT_EQ(run_program({"xdotool", "keyup", "F9"}), 0);
    EXPECT_TRUE(line_comes("settings state recording")) << report();
    // The dictation ends (where its text lands does not matter here).
    EXPECT_TRUE(
        wait_until([&] { return count("settings state done") + count("settings state error") > 0; },
                   kPatience))
        << report();
    EXPECT_EQ(count("settings state recording"), 1u) << report();
}

TEST_F(SettingsWindow, SignInByEmailLinkShowsTheAddress) {
    pelka::standin::BackendStandin backend;
    pelka::testing::TestConfig config;
    config.backend_url = backend.base_url();
    ASSERT_NO_FATAL_FAILURE(start_program(config));
    ASSERT_NO_FATAL_FAILURE(show_settings());
    ASSERT_NO_FATAL_FAILURE(click("account"));
    ASSERT_NO_FATAL_FAILURE(click("email"));
    ASSERT_EQ(run_program({"xdotool", "type", "--delay", "20", "  ja@example.cz "}), 0);
    ASSERT_NO_FATAL_FAILURE(click("magic"));
    ASSERT_TRUE(line_comes(
        "settings text accstatus Zkontroluj e-mail a klikni na odkaz. Čekám na potvrzení…"))
        << report();
    ASSERT_TRUE(wait_until([&] { return !backend.magic_link_bodies().empty(); }, kPatience));
    EXPECT_EQ(backend.magic_link_bodies().front(), R"({"email":"ja@example.cz"})");
    ASSERT_TRUE(wait_until([&] { return !backend.requests_to("/auth/poll/session-1").empty(); },
                           kPatience));

    backend.verify("session-1", "tok-e2e", "ja@example.cz");
    EXPECT_TRUE(line_comes("settings signed-in true")) << report();
    EXPECT_TRUE(line_comes("settings text who ja@example.cz")) << report();
    // The wait ends when the poll answers "verified" (the address may show before, at the
    // sign-in's own notice).
    EXPECT_TRUE(line_comes("settings text accstatus (empty)")) << report();
    EXPECT_NE(read_file(config_file()).find(R"("auth_email": "ja@example.cz")"), std::string::npos)
        << read_file(config_file());
}

// The description PulseAudio gives the test desktop's virtual microphone.
std::string virtual_microphone() {
    return sh(
        "pactl list sources | awk '/^Source #/{s=0} /Name: vmic$/{s=1} "
        "s && /Description:/{sub(/^[ \\t]*Description: /, \"\"); print; exit}'");
}

TEST_F(SettingsWindow, MicrophoneListAndCheck) {
    pelka::testing::TestConfig config;
    config.auth_token = "tok-e2e";
    ASSERT_NO_FATAL_FAILURE(start_program(config));
    const std::string vmic = virtual_microphone();
    ASSERT_FALSE(vmic.empty()) << "no virtual microphone on this desktop";
    ASSERT_NO_FATAL_FAILURE(show_settings());
    ASSERT_NO_FATAL_FAILURE(click("transcription"));
    // The list is read again when the window is shown.
    EXPECT_EQ(latest("settings devices "),
              "settings devices [\"Systémový výchozí\",\"" + vmic + "\"]")
        << report();

    ASSERT_NO_FATAL_FAILURE(click("miccheck"));
    ASSERT_TRUE(line_comes("settings text testout Kontroluji mikrofon… (2 s)")) << report();
    pelka::testing::MicFeed mic;
    ASSERT_TRUE(mic.ok());
    mic.tone(440, 0.25, 2500ms);
    ASSERT_TRUE(wait_until(
        [&] { return latest("settings text testout ").find("Za 2 s") != std::string::npos; },
        kPatience))
        << report();
    const std::string shown = latest("settings text testout ");
    EXPECT_NE(shown.find("✅ Mikrofon SNÍMÁ správně!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Systémový výchozí: " + vmic), std::string::npos) << shown;
    // The tone's peak, 0.25 of full scale.
    const auto at = shown.find("špička ");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_NEAR(std::stod(shown.substr(at + std::string("špička ").size())), 0.25, 0.02) << shown;
}

}  // namespace
