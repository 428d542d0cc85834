// The real `pelka` on the test desktop (scripts/desktop-session) against the
// stand-in backend: a page signs in by e-mail link and polls until the session
// is verified; the first sync runs; the hotkey then starts a dictation, which
// needs the sign-in that was just stored (no token is preset).
//
// The page is driven through the program's test hook (PELKA_TEST_SCRIPT and
// PELKA_TEST_OUT): the script below is injected into every page and reports one
// line per event, "<window> <text>".
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backend_standin.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 20s;
constexpr auto kPoll = 50ms;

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
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
    return pid;
}

bool ended(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    return wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
}

// Signs in from the main window's page once it loads, polling every 200 ms.
const char* kPageScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var page = location.pathname.replace(/^\//, '').replace(/\.html$/, '');
  if (page !== 'menu') return;
  var events = ['pelka://auth', 'pelka://dictionary-synced', 'pelka://snippets-synced',
                'pelka://stats-synced', 'pelka://state'];
  Promise.all(events.map(function (n) {
    return P.listen(n, function (e) { rep('event ' + e.event + ' ' + JSON.stringify(e.payload)); });
  })).then(function () {
    rep('listening');
    return P.invoke('auth_request_magic_link', {email: 'ja@example.cz'});
  }).then(function (id) {
    rep('session ' + JSON.stringify(id));
    var poll = function () {
      P.invoke('auth_poll', {sessionId: id}).then(function (r) {
        rep('poll ' + JSON.stringify(r));
        if (r.status !== 'verified') { setTimeout(poll, 200); return; }
        P.invoke('auth_status', {}).then(function (s) { rep('status ' + JSON.stringify(s)); });
      }, function (e) { rep('poll error ' + e); });
    };
    poll();
  }, function (e) { rep('error ' + e); });
})();
)JS";

class SignInOnTheDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/desktop-session";
        char tmpl[] = "/tmp/pelka-e2e.XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ / "appdata" / "Pelka");
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        exe_ = fs::path(PELKA_BINARY_DIR) / "src" / "pelka";
        ASSERT_TRUE(fs::exists(exe_)) << exe_;
    }
    void TearDown() override {
        if (pid_ > 0 && !ended(pid_, 0ms)) {
            ::kill(pid_, SIGTERM);
            if (!ended(pid_, 5s)) {
                ::kill(pid_, SIGKILL);
                ended(pid_, 5s);
            }
        }
        fs::remove_all(root_);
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
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    size_t index_of(const std::string& line) const {
        auto all = lines();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == line) return i;
        return SIZE_MAX;
    }

    fs::path root_;
    fs::path exe_;
    pid_t pid_ = -1;
};

TEST_F(SignInOnTheDesktop, MagicLinkPollFirstSyncThenDictation) {
    pelka::standin::BackendStandin backend;
    backend.set_dictionary("tok-e2e", R"([["pelce","Pelce"]])");
    std::ofstream(root_ / "appdata" / "Pelka" / "config.json")
        << R"({"hotkey":"F8","language":"cs","cleanup":false,"soniox_key":"",)"
        << R"("anthropic_key":"","autostart":false,"onboarded":true,"auth_token":"",)"
        << R"("backend_url":")" << backend.base_url() << R"(/"})";
    std::ofstream(root_ / "page.js") << kPageScript;
    pid_ = spawn({exe_.string()}, {{"APPDATA", (root_ / "appdata").string()},
                                   {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                   {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                   {"PELKA_TEST_SCRIPT", (root_ / "page.js").string()},
                                   {"PELKA_TEST_OUT", (root_ / "out.txt").string()}});
    ASSERT_GT(pid_, 0);

    ASSERT_TRUE(wait_until([&] { return has_line("menu session \"session-1\""); })) << report();
    ASSERT_TRUE(wait_until([&] {
        return has_line(R"(menu poll {"status":"pending","email":""})");
    })) << report();
    backend.verify("session-1", "tok-e2e", "ja@example.cz");
    ASSERT_TRUE(wait_until([&] {
        return has_line(R"(menu status {"email":"ja@example.cz","logged_in":true})");
    })) << report();
    EXPECT_TRUE(has_line(R"(menu poll {"status":"verified","email":"ja@example.cz"})"));

    // The events of the completion, in order, each once.
    const std::vector<std::string> events = {
        R"(menu event pelka://auth "ja@example.cz")",
        R"(menu event pelka://dictionary-synced [{"from":"pelce","to":"Pelce"}])",
        R"(menu event pelka://snippets-synced [])", "menu event pelka://stats-synced null"};
    size_t last = 0;
    for (const auto& e : events) {
        size_t at = index_of(e);
        ASSERT_NE(at, SIZE_MAX) << e << "\n" << report();
        EXPECT_GE(at, last) << e;
        last = at;
    }
    EXPECT_EQ(backend.seeds("tok-e2e").size(), 1u);
    EXPECT_EQ(backend.dictionary("tok-e2e"), R"([{"from":"pelce","to":"Pelce"}])");
    for (const auto& r : backend.requests()) {
        const bool api = r.path.rfind("/api/pelka/", 0) == 0;
        EXPECT_EQ(r.header("authorization"), api ? "Bearer tok-e2e" : "") << r.target;
    }

    // Dictation needs a stored sign-in; the one just made lets the hotkey start it.
    ASSERT_EQ(std::system("xdotool key --delay 300 F8"), 0);
    ASSERT_TRUE(wait_until([&] { return has_line(R"(menu event pelka://state "recording")"); }))
        << report();
}

}  // namespace
