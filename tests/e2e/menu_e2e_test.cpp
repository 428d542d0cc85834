// The main window in the real program on the test desktop: the user types a
// dictionary entry into its page with real keys and clicks, the next dictation
// is corrected by it and lands in the target, the dictionary reaches the
// stand-in backend, the dictation tops the history and a click copies it; a
// correction learned after a dictation shows its notice and its entry.
//
// The page reports through the test hook (PELKA_TEST_SCRIPT / PELKA_TEST_OUT):
// its visibility, the centres of the elements the test clicks, its notices, the
// top of its history, its dictionary and every error it meets.
#include <gtest/gtest.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "a11y_bus.h"
#include "e2e_support.h"
#include "http_standin.h"
#include "target_support.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_file;

// Generous: the machine running the desktop tests may be busy.
constexpr auto kPatience = 30s;

constexpr const char* kPageScript = R"JS(
(function () {
  if (!location.pathname.endsWith('menu.html')) return;
  var P = window.__PELKA__;
  var rep = function (t) { window.webkit.messageHandlers.pelkaTest.postMessage(String(t)); };
  window.addEventListener('error', function (e) { rep('page-error ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { rep('page-error ' + e.reason); });
  var consoleError = console.error;
  console.error = function () {
    rep('page-error ' + Array.prototype.join.call(arguments, ' '));
    consoleError.apply(console, arguments);
  };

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
      if (last[name] !== s) { last[name] = s; rep('rect ' + name + ' ' + s); }
    });
  }, 200);

  // The window is shown a moment after the page loaded, as the tray would.
  setTimeout(function () {
    P.invoke('plugin:window|show', { label: 'menu' }).then(function () { rep('shown'); },
      function (e) { rep('page-error show ' + e); });
  }, 800);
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

class MenuE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs scripts/desktop-session";
        ASSERT_NE(std::getenv("PELKA_TEST_MIC_FIFO"), nullptr) << "needs the virtual microphone";
        dir = fs::temp_directory_path() /
              ("pelka-menu-e2e-" + std::to_string(::getpid()) + "-" +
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
        testing::write_config(dir / "Pelka" / "config.json", c);
        program = std::make_unique<testing::Program>(
            std::map<std::string, std::string>{{"APPDATA", dir.string()},
                                               {"PELKA_TEST_GROQ_BASE", backend.base_url()},
                                               {"PELKA_TEST_SCRIPT", (dir / "page.js").string()},
                                               {"PELKA_TEST_OUT", (dir / "reports.txt").string()}});
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(has("native setup-done")) << reports();
    }

    std::string reports() const { return read_file(dir / "reports.txt"); }
    std::vector<std::string> lines() const {
        std::istringstream in(reports());
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Whether a report line equal to `line` comes within the patience.
    bool has(const std::string& line) const {
        return testing::wait_until(
            [&] {
                for (const auto& l : lines())
                    if (l == line) return true;
                return false;
            },
            kPatience);
    }
    // The last report of the element's centre, "X Y", once it is shown.
    std::string centre(const std::string& name) const {
        std::string found;
        testing::wait_until(
            [&] {
                found.clear();
                for (const auto& l : lines())
                    if (l.rfind("menu rect " + name + " ", 0) == 0)
                        found = l.substr(11 + name.size());
                return !found.empty() && found != "none";
            },
            kPatience);
        return found == "none" ? "" : found;
    }
    // The menu window, found by its role.
    std::string menu_window() const {
        std::istringstream ids(sh("xdotool search --class pelka"));
        for (std::string id; ids >> id;) {
            if (sh("xprop -id " + id + " WM_WINDOW_ROLE") == "WM_WINDOW_ROLE(STRING) = \"menu\"")
                return id;
        }
        return {};
    }
    // A real click at the element's centre in the window.
    void click(const std::string& window, const std::string& name) {
        std::string at = centre(name);
        ASSERT_FALSE(at.empty()) << name << "\n" << reports();
        ASSERT_EQ(sh("xdotool mousemove --window " + window + " " + at + " click 1 && echo ok"),
                  "ok");
    }
    // Turns the mouse wheel over the page until the element's centre is inside
    // the window, as a user scrolls to it.
    void scroll_into_view(const std::string& window, const std::string& name) {
        const int height = std::stoi(sh("xwininfo -id " + window + " | sed -n 's/.*Height: //p'"));
        for (int turn = 0; turn < 30; ++turn) {
            std::string at = centre(name);
            ASSERT_FALSE(at.empty()) << name << "\n" << reports();
            if (std::stoi(at.substr(at.find(' ') + 1)) < height - 30) return;
            ASSERT_EQ(sh("xdotool mousemove --window " + window +
                         " 500 300 click --repeat 3 5 && echo ok"),
                      "ok");
            // The page reports where the element went within its next 200 ms.
            std::this_thread::sleep_for(300ms);
        }
        FAIL() << name << " did not scroll into view\n" << reports();
    }
    void type(const std::string& text) {
        ASSERT_EQ(testing::run_program({"xdotool", "type", "--delay", "40", text}), 0);
    }
    std::string no_page_errors() const {
        std::string errors;
        for (const auto& l : lines())
            if (l.find(" page-error ") != std::string::npos) errors += l + "\n";
        return errors;
    }

    fs::path dir;
    standin::HttpStandin backend;
    std::unique_ptr<testing::Program> program;
};

TEST_F(MenuE2E, ADictionaryEntryTypedInTheWindowCorrectsTheNextDictation) {
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Zítra jedu do praha vlakem"})"});
    ASSERT_NO_FATAL_FAILURE(start_program(false));

    // The page is loaded hidden and learns when its window is shown.
    ASSERT_TRUE(has("menu visibility hidden")) << reports();
    ASSERT_TRUE(has("menu shown")) << reports();
    ASSERT_TRUE(has("menu visibility visible")) << reports();
    std::string win = menu_window();
    ASSERT_FALSE(win.empty());

    ASSERT_NO_FATAL_FAILURE(click(win, "dict"));
    // The web view takes keys and clicks on separate queues: each field is filled
    // before the next click.
    ASSERT_NO_FATAL_FAILURE(click(win, "from"));
    ASSERT_NO_FATAL_FAILURE(type("praha"));
    ASSERT_TRUE(has("menu input d-from praha")) << reports();
    ASSERT_NO_FATAL_FAILURE(click(win, "to"));
    ASSERT_NO_FATAL_FAILURE(type("Praha"));
    ASSERT_TRUE(has("menu input d-to Praha")) << reports();
    ASSERT_NO_FATAL_FAILURE(click(win, "add"));
    ASSERT_TRUE(has("menu toast Přidáno")) << reports();
    ASSERT_TRUE(has("menu dictlist praha>Praha")) << reports();
    EXPECT_NE(read_file(dir / "Pelka" / "dictionary.json").find("\"to\": \"Praha\""),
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
    ASSERT_NO_FATAL_FAILURE(click(win, "home"));
    ASSERT_TRUE(has("menu history-top Zítra jedu do Praha vlakem")) << reports();
    ASSERT_NO_FATAL_FAILURE(scroll_into_view(win, "top"));
    ASSERT_NO_FATAL_FAILURE(click(win, "top"));
    ASSERT_TRUE(has("menu toast Zkopírováno")) << reports();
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
        << reports();
    EXPECT_EQ(no_page_errors(), "");
}

TEST_F(MenuE2E, ALearnedCorrectionShowsItsNoticeAndTheEntry) {
    testing::PrivateA11yBus bus;  // the program and the target on a registry of their own
    ASSERT_TRUE(bus.ready());
    backend.always("POST", "/api/pelka/transcribe",
                   standin::Reply{200, R"({"text":"Dobrý den pane Novak"})"});
    ASSERT_NO_FATAL_FAILURE(start_program(true));
    ASSERT_TRUE(has("menu visibility visible")) << reports();
    std::string win = menu_window();
    ASSERT_FALSE(win.empty());
    ASSERT_NO_FATAL_FAILURE(click(win, "dict"));
    ASSERT_FALSE(centre("from").empty()) << reports();

    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(testing::wait_until([&] { return testing::target_is_active(target); }, kPatience));
    ASSERT_NO_FATAL_FAILURE(testing::dictate());
    ASSERT_TRUE(testing::entry_becomes(target, "Dobrý den pane Novak"));
    // The watcher's first look is its baseline: edit only after it.
    ASSERT_TRUE(target.wait_line("TEXT-READ", kPatience)) << reports();
    target.send("SELECT Dobrý den pane Novák");

    EXPECT_TRUE(has("menu toast Naučeno: Novak → Novák")) << reports();
    EXPECT_TRUE(has("menu dictlist Novak>Novák")) << reports();
    EXPECT_EQ(no_page_errors(), "");
}

}  // namespace
}  // namespace pelka
