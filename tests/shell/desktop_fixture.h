// The real `pelka` on the test desktop (scripts/desktop-session), driven through
// the program's test hook (PELKA_TEST_SCRIPT and PELKA_TEST_OUT): a script
// injected into every page reports one line per report, "<window> <text>".
#pragma once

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

namespace pelka_desktop {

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
        start_with(script);
    }
    // Starts the program with `script` injected into every page; it must report
    // "loaded object <version>" from each of the four, as kPageScript does.
    void start_with(const std::string& script) {
        std::ofstream(root_ / "page.js") << script;
        auto vars = env();
        for (const auto& [k, v] : extra_env_) vars[k] = v;
        pid_ = spawn({exe_.string()}, vars);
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
    std::map<std::string, std::string> extra_env_;  // added to env() by start_with
    pid_t pid_ = -1;
    std::vector<pid_t> helpers_;
};

}  // namespace pelka_desktop
