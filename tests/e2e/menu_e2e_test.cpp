// The main window in the real program on the test desktop: the user types a
// dictionary entry into its page with real keys and clicks, the next dictation
// is corrected by it and lands in the target, the dictionary reaches the
// stand-in backend, the dictation tops the history and a click copies it; a
// correction learned after a dictation shows its notice and its entry.
//
// The page reports through the test hook (PELKA_TEST_SCRIPT / PELKA_TEST_OUT):
// its visibility, the centres of the elements the test clicks, its notices, the
// top of its history, its dictionary and every error it meets.
#include <chrono>
#include <string>

#include "a11y_bus.h"
#include "desktop_run.h"
#include "http_standin.h"
#include "target_support.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using testing::kPatience;
using testing::read_file;
using testing::sh;

constexpr const char* kPageScript = R"JS(
(function () {
  if (!location.pathname.endsWith('menu.html')) return;
  var P = window.__PELKA__;
  var rep = function (t) { window.webkit.messageHandlers.pelkaTest.postMessage(String(t)); };

  rep('visibility ' + document.visibilityState);
  document.addEventListener('visibilitychange', function () {
    rep('visibility ' + document.visibilityState);
  });

  var watch = function (id, what) {
    var node = document.getElementById(id);
    new MutationObserver(function () { var s = what(node); if (s !== null) rep(s); })
      .observe(node, { childList: true, subtree: true, attributes: true });
  };
  watch('toast', function (n) { return n.classList.contains('show') ? 'toast ' + n.textContent : null; });
  watch('hist-list', function (n) {
    var t = n.querySelector('.hist-text');
    return 'history-top ' + (t ? t.textContent : '');
  });
  watch('dictlist', function (n) {
    return 'dictlist ' + Array.prototype.map.call(n.querySelectorAll('.chip'), function (c) {
      return Array.prototype.map.call(c.querySelectorAll('.from, .to'),
                                      function (x) { return x.textContent; }).join('>');
    }).join(' ');
  });

  ['d-from', 'd-to'].forEach(function (id) {
    document.getElementById(id).addEventListener('input', function (e) {
      rep('input ' + id + ' ' + e.target.value);
    });
  });

  // Where the test clicks: the centre of each element in the window, when shown.
  var targets = { home: '.navitem[data-sec="home"]', dict: '.navitem[data-sec="dict"]',
                  from: '#d-from', to: '#d-to', add: '#d-add', top: '#hist-list .hist-item' };
  var last = {};
  setInterval(function () {
    Object.keys(targets).forEach(function (name) {
      var e = document.querySelector(targets[name]);
      var b = e && e.getBoundingClientRect();
      var s = b && b.width > 0 ? Math.round(b.left + b.width / 2) + ' ' + Math.round(b.top + b.height / 2)
                               : 'none';
      if (last[name] !== s) { last[name] = s; rep('place ' + name + ' ' + s); }
    });
  }, 200);

  // The window is shown a moment after the page loaded, as the tray would.
  setTimeout(function () {
    P.invoke('plugin:window|show', { label: 'menu' }).then(function () { rep('shown'); },
      function (e) { rep('page-error show ' + e); });
  }, 800);
})();
)JS";

class MenuE2E : public testing::DesktopTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        set_page_script(kPageScript);
        backend.always("POST", "/api/pelka/dictionary", standin::Reply{200, "{}"});
        extra_env_ = {{"PELKA_TEST_GROQ_BASE", backend.base_url()}};
    }
    void start_program(bool auto_learn) {
        testing::TestConfig c;
        c.backend_url = backend.base_url();
        c.asr = "batch";
        c.auto_learn = auto_learn;
        c.auth_token = "tok-e2e";
        c.auth_email = "t@example.org";
        // With a device id the program does not write config.json at start, which would
        // look for the keyring (absent from a test's private bus) to seal the token.
        c.device_id = "0123456789abcdef0123456789abcdef";
        write_config(c);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(line_comes("native setup-done")) << report();
    }

    // Turns the mouse wheel over the page until the element's centre is inside
    // the window, as a user scrolls to it.
    void scroll_into_view(const std::string& name) {
        const std::string win = window("menu");
        const int height = std::stoi(sh("xwininfo -id " + win + " | sed -n 's/.*Height: //p'"));
        const std::string prefix = "menu place " + name + " ";
        // The page reports an element shown within 200 ms of its showing.
        ASSERT_TRUE(testing::wait_until(
            [&] { return testing::point(latest(prefix).value_or("")).has_value(); }, kPatience))
            << name << " never shown\n"
            << report();
        for (int turn = 0; turn < 30; ++turn) {
            const std::string before = wait_latest(prefix);
            auto at = testing::point(before);
            ASSERT_TRUE(at) << name << "\n" << report();
            if (at->second < height - 30) return;
            ASSERT_EQ(testing::run_program({"xdotool", "mousemove", "--window", win, "500", "300",
                                            "click", "--repeat", "3", "5"}),
                      0);
            // The page reports where the element went within its next 200 ms.
            testing::wait_until([&] { return latest(prefix) != before; }, 2s);
        }
        FAIL() << name << " did not scroll into view\n" << report();
    }
    void type(const std::string& text) {
        ASSERT_EQ(testing::run_program({"xdotool", "type", "--delay", "40", text}), 0);
    }

    standin::HttpStandin backend;
};

TEST_F(MenuE2E, ADictionaryEntryTypedInTheWindowCorrectsTheNextDictation) {
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Zítra jedu do praha vlakem"})"});
    ASSERT_NO_FATAL_FAILURE(start_program(false));

    // The page is loaded hidden and learns when its window is shown.
    ASSERT_TRUE(line_comes("menu visibility hidden")) << report();
    ASSERT_TRUE(line_comes("menu shown")) << report();
    ASSERT_TRUE(line_comes("menu visibility visible")) << report();
    const std::string win = window("menu");
    ASSERT_FALSE(win.empty());

    ASSERT_NO_FATAL_FAILURE(click("menu", "dict"));
    // The web view takes keys and clicks on separate queues: each field is filled
    // before the next click.
    ASSERT_NO_FATAL_FAILURE(click("menu", "from"));
    ASSERT_NO_FATAL_FAILURE(type("praha"));
    ASSERT_TRUE(line_comes("menu input d-from praha")) << report();
    ASSERT_NO_FATAL_FAILURE(click("menu", "to"));
    ASSERT_NO_FATAL_FAILURE(type("Praha"));
    ASSERT_TRUE(line_comes("menu input d-to Praha")) << report();
    ASSERT_NO_FATAL_FAILURE(click("menu", "add"));
    ASSERT_TRUE(line_comes("menu toast Přidáno")) << report();
    ASSERT_TRUE(line_comes("menu dictlist praha>Praha")) << report();
    EXPECT_NE(read_file(data_dir() / "dictionary.json").find("\"to\": \"Praha\""),
              std::string::npos);
    ASSERT_TRUE(testing::wait_until(
        [&] { return !backend.requests_to("/api/pelka/dictionary").empty(); }, kPatience));
    auto upload = backend.requests_to("/api/pelka/dictionary").back();
    EXPECT_EQ(upload.header("authorization"), "Bearer tok-e2e");
    EXPECT_NE(upload.body.find(R"({"from":"praha","to":"Praha"})"), std::string::npos)
        << upload.body;

    // The next dictation goes into the target window, corrected by the new entry.
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(testing::wait_until([&] { return testing::target_is_active(target); }, kPatience));
    ASSERT_NO_FATAL_FAILURE(testing::dictate());
    EXPECT_TRUE(testing::entry_becomes(target, "Zítra jedu do Praha vlakem"));

    // Home lists it first; a click on it puts it on the clipboard.
    ASSERT_NO_FATAL_FAILURE(click("menu", "home"));
    ASSERT_TRUE(line_comes("menu history-top Zítra jedu do Praha vlakem")) << report();
    ASSERT_NO_FATAL_FAILURE(scroll_into_view("top"));
    ASSERT_NO_FATAL_FAILURE(click("menu", "top"));
    ASSERT_TRUE(line_comes("menu toast Zkopírováno")) << report();
    EXPECT_EQ(sh("xclip -o -selection clipboard"), "Zítra jedu do Praha vlakem");

    // Closing the window hides it, and the page knows.
    ASSERT_EQ(testing::run_program({"xdotool", "windowactivate", "--sync", win}), 0);
    ASSERT_EQ(testing::run_program({"xdotool", "key", "--clearmodifiers", "alt+F4"}), 0);
    EXPECT_TRUE(testing::wait_until(
        [&] {
            int hidden = 0;  // the first was at load
            for (const auto& l : lines()) hidden += l == "menu visibility hidden";
            return hidden == 2;
        },
        kPatience))
        << report();
}

TEST_F(MenuE2E, ALearnedCorrectionShowsItsNoticeAndTheEntry) {
    testing::PrivateA11yBus bus;  // the program and the target on a registry of their own
    ASSERT_TRUE(bus.ready());
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Dobrý den pane Novak"})"});
    ASSERT_NO_FATAL_FAILURE(start_program(true));
    ASSERT_TRUE(line_comes("menu visibility visible")) << report();
    ASSERT_FALSE(window("menu").empty());
    ASSERT_NO_FATAL_FAILURE(click("menu", "dict"));
    // The dictionary section is in place.
    ASSERT_TRUE(testing::wait_until([&] {
        return testing::point(latest("menu place from ").value_or("")).has_value();
    })) << report();

    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(testing::wait_until([&] { return testing::target_is_active(target); }, kPatience));
    ASSERT_NO_FATAL_FAILURE(testing::dictate());
    ASSERT_TRUE(testing::entry_becomes(target, "Dobrý den pane Novak"));
    // The watcher's first look is its baseline: edit only after it.
    ASSERT_TRUE(target.wait_line("TEXT-READ", kPatience)) << report();
    target.send("SELECT Dobrý den pane Novák");

    EXPECT_TRUE(line_comes("menu toast Naučeno: Novak → Novák")) << report();
    EXPECT_TRUE(line_comes("menu dictlist Novak>Novák")) << report();
}

}  // namespace
}  // namespace pelka
