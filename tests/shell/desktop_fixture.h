// The shell's desktop tests: the real `pelka` (tests/support/desktop_run.h) with a
// page script that reports each page's load and the sign-in notice, and makes
// the calls a test lists for a page.
#pragma once

#include <string>

#include "desktop_run.h"

namespace pelka_desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelka::testing::mapped;
using pelka::testing::open_tray_menu;
using pelka::testing::Program;
using pelka::testing::prop;
using pelka::testing::sh;
using pelka::testing::size_of;
using pelka::testing::tray_icon;
using pelka::testing::wait_until;

// The overlay's warm-up hides it 80 ms after the setup step; wait well past it.
constexpr auto kAfterWarmUp = 400ms;

inline const char* kPageScript = R"JS((function () {
  var CFG = @CFG@;
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var page = location.pathname.replace(/^\//, '').replace(/\.html$/, '');
  rep('loaded ' + typeof P + ' ' + P.version);
  P.listen('pelka://login-required', function (e) {
    rep('event ' + e.event + ' ' + JSON.stringify(e.payload) + ' ' + document.visibilityState);
  }).then(function () { rep('listening'); });
  if (CFG.probe === page) {
    fetch('/no-such-file.txt').then(function (r) { rep('probe missing ' + r.status); },
                                    function (e) { rep('probe missing error ' + e); });
    fetch('index.html').then(function (r) { return r.text(); }).then(
      function (t) { rep('probe index ' + (t.indexOf('<title>Pelka</title>') >= 0)); },
      function (e) { rep('probe index error ' + e); });
    setTimeout(function () {
      location.href = 'https://example.invalid/';
      setTimeout(function () { rep('probe still ' + location.href); }, 700);
    }, 200);
  }
  (CFG[page] || []).forEach(function (c) {
    // c[4]: a key that lets the call happen once per test (it survives a restart).
    if (c[4]) {
      if (localStorage.getItem(c[4])) return;
      localStorage.setItem(c[4], '1');
    }
    var call = function () {
      P.invoke(c[1], c[2]).then(
        function (v) { rep(c[0] + ' ok ' + JSON.stringify(v)); },
        function (e) { rep(c[0] + ' err ' + typeof e + ' ' + e); });
    };
    // c[3]: a delay in ms, or "shown": once the page's window is shown.
    if (c[3] !== 'shown') { setTimeout(call, c[3] || 0); return; }
    var once = function () {
      if (document.visibilityState !== 'visible') return;
      document.removeEventListener('visibilitychange', once);
      call();
    };
    document.addEventListener('visibilitychange', once);
  });
})();
)JS";

class PelkaDesktop : public pelka::testing::DesktopTest {
  protected:
    void write_config(bool onboarded, const std::string& token) {
        pelka::testing::TestConfig c;
        c.onboarded = onboarded;
        c.auth_token = token;
        DesktopTest::write_config(c);
    }

    // `calls`: a JSON object from page name to [[tag, command, args, delay ms or
    // "shown", once key], ...].
    void start(const std::string& calls = "{}") {
        std::string script = kPageScript;
        script.replace(script.find("@CFG@"), 5, calls);
        start_with(script);
    }
    // Starts the program with `script` injected into every page; it must report
    // "loaded object <version>" from each of the four, as kPageScript does.
    void start_with(const std::string& script) {
        set_page_script(script);
        DesktopTest::start();
        ASSERT_TRUE(wait_until([&] {
            int loaded = 0;
            for (const auto& l : lines())
                loaded += l.find(" loaded object 0.6.6") != std::string::npos;
            return loaded == 4;
        })) << report();
    }

    // The line that starts with `prefix`, waited for.
    std::string line_starting(const std::string& prefix) const {
        std::string found;
        wait_until([&] {
            for (const auto& l : lines()) {
                if (l.rfind(prefix, 0) == 0) {
                    found = l;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // True when `id` lies inside a window of class `cls`.
    bool inside(const std::string& id, const std::string& cls) const {
        std::string cur = id;
        for (int depth = 0; depth < 20 && !cur.empty(); ++depth) {
            if (prop(cur, "WM_CLASS").find("\"" + cls + "\"") != std::string::npos) return true;
            cur = sh("xwininfo -children -id " + cur +
                     " | sed -n 's/.*Parent window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
            if (cur.find("(the root window)") != std::string::npos) break;
        }
        return false;
    }
    std::string active_window() const { return sh("xdotool getactivewindow 2>/dev/null"); }
    // Whether the program ended with `code` within the patience.
    bool ends_with(int code) { return program_->exit_code() == code; }
};

}  // namespace pelka_desktop
