// The settings window of the real `pelka` on the test desktop (scripts/desktop-session),
// used the way a person does: the window is shown by a second start of the program,
// and xdotool clicks the page's controls at their places on the screen and presses
// the keys. The test hook (PELKA_TEST_SCRIPT and PELKA_TEST_OUT) only watches: the
// script below reports where the controls are, what they show, the page's visibility
// and the program's dictation states, one line each ("settings <report>").
#include <cstdio>
#include <string>

#include "backend_standin.h"
#include "desktop_run.h"
#include "target_support.h"

namespace {

using namespace std::chrono_literals;
using pelka::testing::kPatience;
using pelka::testing::read_file;
using pelka::testing::run_program;
using pelka::testing::sh;
using pelka::testing::wait_until;

// How long a key that is no hotkey is given to start a dictation anyway.
constexpr auto kNoDictationWindow = 1500ms;

const char* kPageScript = R"JS((function () {
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  // The main window comes up by itself when nobody is signed in (the sign-in notice).
  if (/\/menu\.html$/.test(location.pathname)) {
    document.addEventListener('visibilitychange', function () {
      rep('visibility ' + document.visibilityState);
    });
    // Who the sign-in card of the main window names.
    var name = document.getElementById('acc-name');
    rep('account ' + name.textContent);
    new MutationObserver(function () { rep('account ' + name.textContent); })
      .observe(name, { childList: true, characterData: true, subtree: true });
  }
  if (!/\/settings\.html$/.test(location.pathname)) return;
  var one = function (s) { return s === '' ? '(empty)' : String(s).replace(/\n/g, '\\n'); };
  var api = window.__PELKA__;
  api.listen('pelka://state', function (e) { rep('state ' + e.payload); });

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
  // A tab's section rises into place: the places are reported once it is there.
  function whenSteady() {
    var rising = document.getAnimations().some(function (a) {
      var t = a.effect && a.effect.target;
      return a.playState === 'running' && t && t.classList && t.classList.contains('section');
    });
    if (rising) requestAnimationFrame(whenSteady); else reportPlaces();
  }
  document.addEventListener('visibilitychange', function () {
    rep('visibility ' + document.visibilityState);
    if (document.visibilityState === 'visible') requestAnimationFrame(whenSteady);
  });
  // After the page's own handler of the click has run.
  document.addEventListener('click', function () { requestAnimationFrame(whenSteady); }, true);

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

class SettingsWindow : public pelka::testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        set_page_script(kPageScript);
    }
    void start_program(const pelka::testing::TestConfig& config) {
        write_config(config);
        ASSERT_NO_FATAL_FAILURE(start());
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
        const size_t before = reports().size();
        ASSERT_NO_FATAL_FAILURE(second_start());
        ASSERT_TRUE(line_comes("settings visibility visible", before)) << report();
        ASSERT_TRUE(line_comes("settings places-done", before)) << report();
    }

    // A real click on a control of the page; the places are as they are after it.
    void click(const std::string& name) {
        const size_t before = reports().size();
        ASSERT_NO_FATAL_FAILURE(DesktopTest::click("settings", name));
        ASSERT_TRUE(line_comes("settings places-done", before)) << report();
    }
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
    ASSERT_EQ(wait_latest("settings text hotkey "), "F8");

    ASSERT_NO_FATAL_FAILURE(click("hotkey"));
    ASSERT_TRUE(line_comes("settings text hotkey Stiskni klávesu…")) << report();
    ASSERT_EQ(run_program({"xdotool", "key", "F9"}), 0);
    ASSERT_TRUE(line_comes("settings text hotkey F9")) << report();
    ASSERT_NO_FATAL_FAILURE(click("save"));
    EXPECT_TRUE(line_comes("settings text status Uloženo ✓")) << report();

    // The window hides itself after the save, and the page is told.
    ASSERT_TRUE(line_comes("settings visibility hidden")) << report();
    EXPECT_TRUE(wait_until([&] { return !pelka::testing::mapped(window("settings")); }));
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

    // Till then the main window's sign-in card names nobody.
    EXPECT_EQ(latest("menu account "), "Nepřihlášeno") << report();

    backend.verify("session-1", "tok-e2e", "ja@example.cz");
    EXPECT_TRUE(line_comes("settings signed-in true")) << report();
    EXPECT_TRUE(line_comes("settings text who ja@example.cz")) << report();
    // The main window's sign-in card follows.
    EXPECT_TRUE(becomes("menu account ", "ja@example.cz")) << report();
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
    EXPECT_EQ(wait_latest("settings devices "), "[\"Systémový výchozí\",\"" + vmic + "\"]")
        << report();

    ASSERT_NO_FATAL_FAILURE(click("miccheck"));
    ASSERT_TRUE(line_comes("settings text testout Kontroluji mikrofon… (2 s)")) << report();
    pelka::testing::MicFeed mic;
    ASSERT_TRUE(mic.ok());
    mic.tone(440, 0.25, 2500ms);
    ASSERT_TRUE(wait_until(
        [&] {
            return latest("settings text testout ").value_or("").find("Za 2 s") !=
                   std::string::npos;
        },
        kPatience))
        << report();
    const std::string shown = wait_latest("settings text testout ");
    EXPECT_NE(shown.find("✅ Mikrofon SNÍMÁ správně!"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Systémový výchozí: " + vmic), std::string::npos) << shown;
    // The tone's peak, 0.25 of full scale.
    const auto at = shown.find("špička ");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_NEAR(std::stod(shown.substr(at + std::string("špička ").size())), 0.25, 0.02) << shown;
}

}  // namespace
