// The first run of the real `pelka` on the test desktop (scripts/desktop-session),
// as a user goes through it with real clicks and keys: a data folder without an
// onboarding shows the onboarding window; English is chosen, the sign-in by e-mail
// link is verified by the stand-in backend, Ctrl+Alt+K is captured and the
// onboarding finished; the main window follows, a dictation with Ctrl+Alt+K lands
// in the target window, and the next start shows no onboarding.
//
// The pages report what they show through the program's test hook (one line per
// change, "<window> <key> <value>"): the onboarding its step, texts and the
// centres of its controls, every page its visibility. Clicks go to those centres
// on the screen, through xdotool.
#include <fstream>
#include <string>

#include "backend_standin.h"
#include "desktop_run.h"
#include "target_support.h"

namespace {

using namespace std::chrono_literals;
using pelka::testing::kPatience;
using pelka::testing::mapped;
using pelka::testing::run_program;
using pelka::testing::sh;
using pelka::testing::wait_until;

const char* kPageScript = R"JS((function () {
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var page = location.pathname.replace(/^\//, '').replace(/\.html$/, '');
  var last = {};
  var say = function (key, value) {
    if (last[key] === value) return;
    last[key] = value;
    rep(key + ' ' + value);
  };
  var $ = function (id) { return document.getElementById(id); };
  var CONTROLS = ['s0-next', 'onb-email', 'onb-magic', 'onb-continue', 'hotkey', 'finish'];
  // Positions only once the step has come to rest (it slides in when it becomes active).
  var steady = function () {
    return !document.getAnimations().some(function (a) {
      var t = a.effect && a.effect.target;
      return a.playState === 'running' && t && t.classList && t.classList.contains('step');
    });
  };
  var centre = function (el) {
    var r = el && el.getBoundingClientRect();
    if (!r || r.width === 0) return null;
    return Math.round((r.left + r.width / 2) * devicePixelRatio) + ' ' +
           Math.round((r.top + r.height / 2) * devicePixelRatio);
  };
  if (page === 'menu') {
    ['pelka://state', 'pelka://error'].forEach(function (name) {
      window.__PELKA__.listen(name, function (e) { rep('event ' + name + ' ' + JSON.stringify(e.payload)); });
    });
  }
  var look = function () {
    say('visibility', document.visibilityState);
    if (page === 'settings' && $('ui_language')) {
      say('hotkey', $('hotkey').textContent);
      say('ui-language', $('ui_language').value);
      say('lang', document.documentElement.lang);
      say('save', $('save').textContent);
      return;
    }
    if (page === 'menu') {
      say('lang', document.documentElement.lang);
      var nav = document.querySelector('[data-t="nav.home"]');
      if (nav) say('nav-home', nav.textContent);
    }
    if (page !== 'onboarding' || !$('hotkey')) return;
    var active = document.querySelector('.step.active');
    var chosen = document.querySelector('.lang.chosen');
    say('step', active ? active.id : '');
    say('lang', document.documentElement.lang);
    say('next', $('s0-next').textContent);
    var flags = document.querySelectorAll('#lang-grid img');
    say('flags', Array.prototype.filter.call(flags, function (i) { return i.hasAttribute('src'); })
        .length + (flags[0] && flags[0].complete && flags[0].naturalWidth > 0 ? ' shown' : ''));
    say('chosen', chosen ? chosen.getAttribute('data-lang') : '');
    say('status', $('onb-acc-status').textContent);
    say('continue', $('onb-continue').disabled ? 'disabled' : 'enabled');
    say('hotkey', $('hotkey').textContent);
    say('mic', $('mic-status').textContent);
    var disc = /scale\(([\d.]+)\)/.exec($('mic-circle').style.transform);
    say('disc-moved', disc && Number(disc[1]) > 1.05 ? 'yes' : 'no');
    if (!steady()) return;
    CONTROLS.forEach(function (id) {
      var c = centre($(id));
      if (c) say('place ' + id, c);
    });
    var c = centre(document.querySelector('.lang[data-lang="en"]'));
    if (c) say('place lang-en', c);
  };
  document.addEventListener('visibilitychange', look);
  setInterval(look, 100);
  look();
})();
)JS";

class FirstRun : public pelka::testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        set_page_script(kPageScript);
        // The user's language is Czech: English is a choice of their own.
        extra_env_ = {{"LANGUAGE", "cs"}};
    }

    void start_program() {
        std::filesystem::remove(out_file());
        ASSERT_NO_FATAL_FAILURE(start());
    }

    // A fresh installation except for where the backend is, and the batch road of
    // recognition that the stand-in serves.
    void write_fresh_config(const std::string& backend_url) {
        std::ofstream(config_file()) << R"({"hotkey":"F8","language":"cs","cleanup":true,)"
                                     << R"("soniox_key":"","anthropic_key":"","asr":"batch",)"
                                     << R"("backend_url":")" << backend_url << "\"}";
    }

    // The sign-in step by e-mail link, verified by the stand-in as `session`; the
    // page then goes on to the setup step by itself.
    void sign_in_by_link(pelka::standin::BackendStandin& backend, const std::string& session,
                         const std::string& token, const std::string& email) {
        ASSERT_NO_FATAL_FAILURE(click("onboarding", "onb-email"));
        ASSERT_EQ(run_program({"xdotool", "type", "--delay", "20", email}), 0);
        ASSERT_NO_FATAL_FAILURE(click("onboarding", "onb-magic"));
        ASSERT_TRUE(wait_until(
            [&] { return !backend.requests_to("/auth/poll/" + session).empty(); }, kPatience))
            << report();
        backend.verify(session, token, email);
        ASSERT_TRUE(becomes("onboarding step ", "s1")) << report();
    }
};

TEST_F(FirstRun, OnboardingSignInHotkeyThenDictationAndNoOnboardingAgain) {
    namespace standin = pelka::standin;
    standin::BackendStandin backend;
    backend.http().handle("POST", "/api/pelka/transcribe", [](const standin::RecordedRequest& r) {
        if (r.header("authorization") != "Bearer tok-first-run")
            return standin::reply(401, R"({"message":"unauthorized"})");
        return standin::reply(200, R"({"text":"Ahoj z Pelky"})");
    });
    write_fresh_config(backend.base_url());
    ASSERT_NO_FATAL_FAILURE(start_program());

    // The onboarding is shown, and its page learns it.
    ASSERT_TRUE(becomes("onboarding visibility ", "visible")) << report();
    ASSERT_TRUE(becomes("onboarding step ", "s0")) << report();
    EXPECT_TRUE(mapped(window("onboarding")));
    EXPECT_TRUE(becomes("onboarding hotkey ", "F8")) << report();
    // The flags come with the window (the ones scrolled out of sight as they come into it).
    EXPECT_TRUE(becomes("onboarding flags ", "25 shown")) << report();

    // Language: English, stored together with the dictation language.
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "lang-en"));
    ASSERT_TRUE(becomes("onboarding lang ", "en")) << report();
    // The English texts, fetched through our scheme when the page switched to them.
    EXPECT_TRUE(becomes("onboarding next ", "Continue")) << report();
    ASSERT_TRUE(wait_until([&] { return read_config().ui_language == "en"; }, kPatience));
    EXPECT_EQ(read_config().language, "en");
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "s0-next"));
    ASSERT_TRUE(becomes("onboarding step ", "sLogin")) << report();
    EXPECT_EQ(latest("onboarding continue "), "disabled");

    // Sign-in by e-mail link, verified by the stand-in.
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "onb-email"));
    ASSERT_EQ(run_program({"xdotool", "type", "--delay", "20", "ja@example.cz"}), 0);
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "onb-magic"));
    ASSERT_TRUE(becomes("onboarding status ", "Odkaz odeslán — zkontroluj e-mail.")) << report();
    auto bodies = backend.magic_link_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("\"ja@example.cz\""), std::string::npos) << bodies[0];
    ASSERT_TRUE(wait_until([&] { return !backend.requests_to("/auth/poll/session-1").empty(); },
                           kPatience));
    backend.verify("session-1", "tok-first-run", "ja@example.cz");
    ASSERT_TRUE(becomes("onboarding status ", "✓ Přihlášeno: ja@example.cz")) << report();
    // The page goes on to the setup by itself.
    ASSERT_TRUE(becomes("onboarding step ", "s1")) << report();

    // The microphone: the visualiser moves with the microphone's tone.
    ASSERT_TRUE(becomes("onboarding mic ", "I can hear you.")) << report();
    EXPECT_FALSE(sh("pactl list short source-outputs").empty());
    {
        pelka::testing::MicFeed mic;
        ASSERT_TRUE(mic.ok());
        mic.tone(300, 0.5, 1500ms);
        EXPECT_TRUE(has_line("onboarding disc-moved yes")) << report();
    }

    // The hotkey, captured from real keys.
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "hotkey"));
    ASSERT_TRUE(becomes("onboarding hotkey ", "Press a key…")) << report();
    ASSERT_EQ(run_program({"xdotool", "key", "ctrl+alt+k"}), 0);
    ASSERT_TRUE(becomes("onboarding hotkey ", "Ctrl+Alt+K")) << report();

    // Finish: the onboarding hides, the main window shows, the settings are stored.
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "finish"));
    ASSERT_TRUE(becomes("onboarding visibility ", "hidden")) << report();
    ASSERT_TRUE(becomes("menu visibility ", "visible")) << report();
    EXPECT_FALSE(mapped(window("onboarding")));
    EXPECT_TRUE(mapped(window("menu")));
    const pelka::Config cfg = read_config();
    EXPECT_EQ(cfg.hotkey, "Ctrl+Alt+K");
    EXPECT_TRUE(cfg.onboarded);
    EXPECT_EQ(cfg.ui_language, "en");
    EXPECT_EQ(cfg.language, "en");
    EXPECT_EQ(cfg.auth_email, "ja@example.cz");
    EXPECT_FALSE(cfg.auth_token.empty());
    EXPECT_EQ(cfg.auth_token.find("tok-first-run"), std::string::npos) << "stored protected";
    // Nothing listens to the microphone once the onboarding is gone.
    EXPECT_TRUE(wait_until([] { return sh("pactl list short source-outputs").empty(); }, kPatience))
        << sh("pactl list source-outputs");

    // A dictation with the new hotkey lands in the focused window.
    pelka::testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(wait_until([&] { return pelka::testing::target_is_active(target); }, kPatience))
        << "the target window never became the active one";
    {
        pelka::testing::MicFeed mic;
        ASSERT_TRUE(mic.ok());
        ASSERT_EQ(run_program({"xdotool", "keydown", "ctrl+alt+k"}), 0);
        mic.tone(300, 0.3, 1200ms);
        // All at once, the letter first: released after the modifiers, a repeat of it
        // would type itself; modifiers still held when the paste comes would spoil it.
        ASSERT_EQ(run_program({"xdotool", "keyup", "--delay", "0", "k", "alt", "ctrl"}), 0);
    }
    EXPECT_TRUE(pelka::testing::entry_becomes(target, "Ahoj z Pelky", kPatience)) << report();
    auto sent = backend.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(sent.size(), 1u) << report();
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-first-run");

    // The next start shows no onboarding. A second start of the program shows the
    // settings in the running one, after its own start-up: by then an onboarding
    // would have been shown too.
    program_.reset();
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(line_comes("native setup-done")) << report();
    ASSERT_NO_FATAL_FAILURE(second_start());
    ASSERT_TRUE(becomes("settings visibility ", "visible")) << report();
    EXPECT_TRUE(becomes("settings hotkey ", "Ctrl+Alt+K")) << report();
    EXPECT_TRUE(becomes("settings ui-language ", "en")) << report();
    EXPECT_FALSE(has_line("onboarding visibility visible")) << report();
    EXPECT_FALSE(mapped(window("onboarding")));
    const pelka::Config again = read_config();
    EXPECT_EQ(again.hotkey, "Ctrl+Alt+K");
    EXPECT_EQ(again.ui_language, "en");
}

// A user whose desktop speaks English goes through the onboarding without touching
// the language grid: the English the page offered and showed is what the program
// keeps, so the main window and the settings come up in English too.
TEST_F(FirstRun, EnglishLocaleWithoutAClickKeepsEnglish) {
    namespace standin = pelka::standin;
    // LANGUAGE counts only beside a locale that names a language (the test desktop's is C).
    extra_env_ = {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "en"}};
    standin::BackendStandin backend;
    write_fresh_config(backend.base_url());
    ASSERT_NO_FATAL_FAILURE(start_program());

    ASSERT_TRUE(becomes("onboarding visibility ", "visible")) << report();
    ASSERT_TRUE(becomes("onboarding chosen ", "en")) << report();
    ASSERT_TRUE(becomes("onboarding lang ", "en")) << report();
    EXPECT_EQ(read_config().ui_language, "cs") << "offering stores nothing";
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "s0-next"));
    ASSERT_TRUE(becomes("onboarding step ", "sLogin")) << report();
    // Going on stored it, as a click on English would have (the dictation language too).
    ASSERT_TRUE(wait_until([&] { return read_config().ui_language == "en"; }, kPatience));
    EXPECT_EQ(read_config().language, "en");

    ASSERT_NO_FATAL_FAILURE(sign_in_by_link(backend, "session-1", "tok-en", "en@example.org"));
    ASSERT_NO_FATAL_FAILURE(click("onboarding", "finish"));
    ASSERT_TRUE(becomes("onboarding visibility ", "hidden")) << report();
    // The onboarding page stays English after the stored language was announced.
    EXPECT_EQ(latest("onboarding lang "), "en");

    // The main window in English.
    ASSERT_TRUE(becomes("menu visibility ", "visible")) << report();
    EXPECT_TRUE(becomes("menu lang ", "en")) << report();
    EXPECT_TRUE(becomes("menu nav-home ", "Home")) << report();
    const pelka::Config cfg = read_config();
    EXPECT_EQ(cfg.ui_language, "en");
    EXPECT_EQ(cfg.language, "en");
    EXPECT_TRUE(cfg.onboarded);

    // The settings in English, shown by a second start of the program.
    ASSERT_NO_FATAL_FAILURE(second_start());
    ASSERT_TRUE(becomes("settings visibility ", "visible")) << report();
    EXPECT_TRUE(becomes("settings ui-language ", "en")) << report();
    EXPECT_TRUE(becomes("settings lang ", "en")) << report();
    EXPECT_TRUE(becomes("settings save ", "Save")) << report();
}

}  // namespace
