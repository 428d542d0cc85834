// The real `pelka` on the test desktop (scripts/desktop-session): its windows,
// the page bridge, close-to-hide, the second start, the overlay's focus rule and
// the tray. Pages are driven through the program's test hook (PELKA_TEST_SCRIPT
// and PELKA_TEST_OUT), which injects a script into every page and collects its
// reports, one line per report: "<window> <text>".
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a test waits for the program to reach a state before it fails.
constexpr auto kPatience = 20s;
constexpr auto kPoll = 50ms;
// The overlay's warm-up hides it 80 ms after the setup step; wait well past it.
constexpr auto kAfterWarmUp = 400ms;

std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = kPatience) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(kPoll);
    }
    return pred();
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
    return pid;
}

// The exit code once the process ended within `limit`; -1 otherwise.
int wait_exit(pid_t pid, std::chrono::milliseconds limit = kPatience) {
    int status = 0;
    bool done = wait_until(
        [&] {
            pid_t r = waitpid(pid, &status, WNOHANG);
            return r == pid;
        },
        limit);
    if (!done) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char* kPageScript = R"JS((function () {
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
    setTimeout(function () {
      P.invoke(c[1], c[2]).then(
        function (v) { rep(c[0] + ' ok ' + JSON.stringify(v)); },
        function (e) { rep(c[0] + ' err ' + typeof e + ' ' + e); });
    }, c[3] || 0);
  });
})();
)JS";

class PelkaDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/desktop-session";
        char tmpl[] = "/tmp/pelka-desktop-test.XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ / "appdata" / "Pelka");
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        exe_ = fs::path(PELKA_BINARY_DIR) / "src" / "pelka";
        ASSERT_TRUE(fs::exists(exe_)) << exe_;
    }
    void TearDown() override {
        for (pid_t p : helpers_) {
            ::kill(p, SIGTERM);
            wait_exit(p, 2s);
        }
        if (pid_ > 0 && wait_exit(pid_, 0ms) < 0) {
            ::kill(pid_, SIGTERM);
            if (wait_exit(pid_, 5s) < 0) {
                ::kill(pid_, SIGKILL);
                wait_exit(pid_, 5s);
            }
        }
        fs::remove_all(root_);
    }

    void write_config(bool onboarded, const std::string& token) {
        std::ofstream(root_ / "appdata" / "Pelka" / "config.json")
            << R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"",)"
            << R"("anthropic_key":"","autostart":false,"onboarded":)"
            << (onboarded ? "true" : "false") << R"(,"auth_token":")" << token << "\"}";
    }

    std::map<std::string, std::string> env() const {
        return {{"APPDATA", (root_ / "appdata").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"PELKA_TEST_SCRIPT", (root_ / "page.js").string()},
                {"PELKA_TEST_OUT", (root_ / "out.txt").string()}};
    }

    // `calls`: a JSON object from page name to [[tag, command, args, delay ms], ...].
    void start(const std::string& calls = "{}") {
        std::string script = kPageScript;
        script.replace(script.find("@CFG@"), 5, calls);
        std::ofstream(root_ / "page.js") << script;
        pid_ = spawn({exe_.string()}, env());
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(wait_until([&] {
            int loaded = 0;
            for (const auto& l : lines())
                loaded += l.find(" loaded object 0.6.6") != std::string::npos;
            return loaded == 4;
        })) << report();
    }

    std::vector<std::string> lines() const {
        std::ifstream in(root_ / "out.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    std::string report() const {
        std::string r;
        for (const auto& l : lines()) r += l + "\n";
        return r;
    }
    bool has_line(const std::string& line) const {
        for (const auto& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }
    int count_lines(const std::string& line) const {
        int n = 0;
        for (const auto& l : lines()) n += l == line;
        return n;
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

    // The X window of a label (its WM_WINDOW_ROLE), or "" when there is none.
    std::string window(const std::string& label) const {
        std::istringstream ids(
            sh("xdotool search --pid " + std::to_string(pid_) + " --class pelka"));
        for (std::string id; ids >> id;) {
            if (sh("xprop -id " + id + " WM_WINDOW_ROLE") ==
                "WM_WINDOW_ROLE(STRING) = \"" + label + "\"") {
                return id;
            }
        }
        return {};
    }
    bool mapped(const std::string& id) const {
        return sh("xwininfo -id " + id + " | grep 'Map State'").find("IsViewable") !=
               std::string::npos;
    }
    std::string prop(const std::string& id, const std::string& name) const {
        return sh("xprop -id " + id + " " + name);
    }
    std::string size_of(const std::string& id) const {
        return sh("xwininfo -id " + id +
                  " | grep -E 'Width|Height' | tr -dc '0-9\\n' | paste -sd x");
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

    fs::path root_;
    fs::path exe_;
    pid_t pid_ = -1;
    std::vector<pid_t> helpers_;
};

TEST_F(PelkaDesktop, FourHiddenWindowsWithTheirSizesAndHints) {
    write_config(true, "signed-in");
    // After the hidden state is checked, the settings page shows the windows so
    // that their size hints can be read; the pause leaves the checks (a few dozen
    // helper programs) ample time on a busy machine.
    start(R"({"settings": [
        ["show-settings", "plugin:window|show", {"label": "settings"}, 4000],
        ["show-onboarding", "plugin:window|show", {"label": "onboarding"}, 4000],
        ["show-menu", "plugin:window|show", {"label": "menu"}, 4000]
    ]})");
    std::this_thread::sleep_for(kAfterWarmUp);
    struct Row {
        const char* label;
        const char* title;
        const char* size;
        const char* hints;  // a line of WM_NORMAL_HINTS that must be there once shown
    };
    const Row rows[] = {
        {"overlay", nullptr, "360x108", nullptr},
        {"settings", "Pelka — Nastavení", "760x600", "program specified minimum size: 500 by 420"},
        {"onboarding", "Vítej ve Pelce", "640x760", "program specified maximum size: 640 by 760"},
        {"menu", "Pelka", "860x600", "program specified minimum size: 560 by 440"},
    };
    ASSERT_FALSE(has_line("settings show-settings ok null")) << "the windows were shown too early";
    for (const auto& r : rows) {
        std::string id = window(r.label);
        ASSERT_FALSE(id.empty()) << r.label;
        EXPECT_FALSE(mapped(id)) << r.label;
        EXPECT_EQ(size_of(id), r.size) << r.label;
        if (r.title) {
            EXPECT_NE(prop(id, "_NET_WM_NAME").find(std::string("\"") + r.title + "\""),
                      std::string::npos)
                << r.label;
        }
    }
    // The overlay never accepts the focus and has no decorations.
    std::string overlay = window("overlay");
    EXPECT_NE(prop(overlay, "WM_HINTS").find("accepts input or input focus: False"),
              std::string::npos);
    EXPECT_NE(prop(overlay, "_MOTIF_WM_HINTS"), "_MOTIF_WM_HINTS:  not found.");
    ASSERT_FALSE(has_line("settings show-settings ok null"))
        << "the windows were shown before their hidden state was checked";

    for (const auto& r : rows) {
        if (!r.hints) continue;
        std::string id = window(r.label);
        ASSERT_TRUE(wait_until([&] { return mapped(id); })) << r.label;
        EXPECT_NE(prop(id, "WM_NORMAL_HINTS").find(r.hints), std::string::npos)
            << r.label << ": " << prop(id, "WM_NORMAL_HINTS");
    }
}

TEST_F(PelkaDesktop, CommandsAndTheirErrorTextsFromAPage) {
    write_config(true, "signed-in");
    start(R"({"probe": "settings", "settings": [
        ["version", "plugin:app|version", {}],
        ["close", "close_settings", {"unused": [1, 2]}],
        ["unknown", "no_such_command", {}],
        ["case", "Open_settings", {}],
        ["missing", "open_legal", {}],
        ["doc", "open_legal", {"doc": "EULA"}],
        ["refused", "plugin:window|set_size", {"width": 10, "height": 10}],
        ["allowed", "plugin:window|show", {"label": "menu"}]
    ]})");
    const std::pair<std::string, std::string> expected[] = {
        {"settings version", "settings version ok \"0.6.6\""},
        {"settings close", "settings close ok null"},
        {"settings unknown", "settings unknown err string Command no_such_command not found"},
        {"settings case", "settings case err string Command Open_settings not found"},
        {"settings missing",
         "settings missing err string invalid args `doc` for command `open_legal`: command "
         "open_legal missing required key doc"},
        {"settings doc", "settings doc err string neznámý dokument"},
        {"settings refused",
         "settings refused err string plugin:window|set_size not allowed: no permission of this "
         "page grants it"},
        {"settings allowed", "settings allowed ok null"},
    };
    for (const auto& [prefix, line] : expected) EXPECT_EQ(line_starting(prefix + " "), line);
    // Our scheme answers an unknown path as not found and serves the pages;
    // a navigation outside it is refused.
    EXPECT_EQ(line_starting("settings probe missing"), "settings probe missing 404");
    EXPECT_EQ(line_starting("settings probe index"), "settings probe index true");
    EXPECT_EQ(line_starting("settings probe still"),
              "settings probe still pelka-app://localhost/settings.html");
    // The refused call changed nothing; the allowed one showed the window.
    std::string settings = window("settings");
    EXPECT_EQ(size_of(settings), "760x600");
    EXPECT_TRUE(wait_until([&] { return mapped(window("menu")); }));
}

TEST_F(PelkaDesktop, EventsReachHiddenPagesAndTheSignInNoticeShowsTheMenu) {
    write_config(true, "  ");
    start();
    for (const char* label : {"overlay", "settings", "onboarding"}) {
        EXPECT_EQ(line_starting(std::string(label) + " event "),
                  std::string(label) + " event pelka://login-required null hidden");
    }
    EXPECT_TRUE(wait_until([&] { return mapped(window("menu")); }));
    EXPECT_FALSE(mapped(window("settings")));
}

TEST_F(PelkaDesktop, FirstRunShowsOnboardingOnly) {
    write_config(false, "");
    start();
    EXPECT_TRUE(wait_until([&] { return mapped(window("onboarding")); }));
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_FALSE(mapped(window("menu")));
    EXPECT_FALSE(mapped(window("overlay")));
}

TEST_F(PelkaDesktop, SecondStartShowsSettingsAndCloseOnlyHides) {
    write_config(true, "signed-in");
    start();
    pid_t second = spawn({exe_.string(), "--ignored"}, env());
    EXPECT_EQ(wait_exit(second), 0);
    std::string settings = window("settings");
    ASSERT_TRUE(wait_until([&] { return mapped(settings); }));
    ASSERT_TRUE(wait_until([&] { return active_window() == settings; })) << active_window();
    sh("xdotool key --clearmodifiers alt+F4");
    EXPECT_TRUE(wait_until([&] { return !mapped(settings); }));
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_EQ(wait_exit(pid_, 0ms), -1) << "closing a window must not end the program";
    // Shown again: the same page, not reloaded.
    pid_t third = spawn({exe_.string()}, env());
    EXPECT_EQ(wait_exit(third), 0);
    EXPECT_TRUE(wait_until([&] { return mapped(settings); }));
    EXPECT_EQ(count_lines("settings loaded object 0.6.6"), 1);
}

TEST_F(PelkaDesktop, RelaunchStartsTheProgramAgain) {
    write_config(true, "signed-in");
    std::string once = "restart-" + root_.filename().string();
    start(R"({"settings": [["restart", "plugin:process|restart", {}, 300, ")" + once + R"("]]})");
    // The same process image again: every page loads a second time.
    ASSERT_TRUE(wait_until([&] { return count_lines("settings loaded object 0.6.6") == 2; }))
        << report();
    EXPECT_TRUE(wait_until([&] { return count_lines("menu loaded object 0.6.6") == 2; }));
    EXPECT_EQ(wait_exit(pid_, 0ms), -1);
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_FALSE(mapped(window("settings")));
}

TEST_F(PelkaDesktop, TheOverlayNeverTakesTheFocus) {
    write_config(true, "signed-in");
    fs::path target = fs::path(PELKA_BINARY_DIR) / "tools" / "focus-target" / "pelka_focus_target";
    pid_t t = spawn({target.string(), "pelka-focus-target"}, {});
    ASSERT_GT(t, 0);
    helpers_.push_back(t);
    std::string target_id;
    ASSERT_TRUE(wait_until([&] {
        target_id = sh("xdotool search --onlyvisible --name pelka-focus-target | head -1");
        return !target_id.empty();
    }));
    // The overlay page shows its window a moment after the program started.
    start(R"({"overlay": [["show", "plugin:window|show", {}, 1500]]})");
    sh("xdotool windowactivate " + target_id);
    ASSERT_TRUE(wait_until([&] { return active_window() == target_id; }));
    EXPECT_EQ(line_starting("overlay show "), "overlay show ok null");
    std::string overlay = window("overlay");
    ASSERT_TRUE(wait_until([&] { return mapped(overlay); }));
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_EQ(active_window(), target_id);
    auto state = prop(overlay, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
}

TEST_F(PelkaDesktop, TrayIconSitsInTheTrayAndKonecEndsWithZero) {
    pid_t tray = spawn({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                        "pixel", "--width", "200", "--heighttype", "pixel", "--height", "24"},
                       {});
    ASSERT_GT(tray, 0);
    helpers_.push_back(tray);
    ASSERT_TRUE(wait_until([] { return !sh("xdotool search --class trayer").empty(); }));
    write_config(true, "signed-in");
    start();
    std::string icon;
    ASSERT_TRUE(wait_until([&] {
        icon = sh("xdotool search --onlyvisible --name 'Pelka — mluv a piš' | head -1");
        return !icon.empty();
    }));
    // Embedded: the icon's window lies inside the tray's window tree.
    EXPECT_TRUE(inside(icon, "trayer"));
    auto geo = sh("xdotool getwindowgeometry --shell " + icon);
    int x = std::stoi(geo.substr(geo.find("X=") + 2));
    int y = std::stoi(geo.substr(geo.find("Y=") + 2));
    sh("xdotool mousemove " + std::to_string(x + 5) + " " + std::to_string(y + 5) + " click 1");
    ASSERT_TRUE(wait_until([] {
        return sh("xdotool search --onlyvisible --class pelka | xargs -r -n1 xprop "
                  "_NET_WM_WINDOW_TYPE -id")
                   .find("_NET_WM_WINDOW_TYPE_POPUP_MENU") != std::string::npos;
    }));
    sh("xdotool key Up Return");  // the last item, "Konec"
    EXPECT_EQ(wait_exit(pid_), 0);
    pid_ = -1;
}

}  // namespace
