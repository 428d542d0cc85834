// The real `pelka` on the test desktop, reached and ended the ways a user does:
// while requests to a backend that never answers are pending, a task command
// still answers at once and SIGTERM and the tray's "Konec" end the program at
// once; without a tray host the desktop entry's actions (`--main`, `--settings`,
// `--quit`) and the settings window's link reach the running program; with
// another user's folder where the single-instance folder would be, a second
// start still reaches the first.
//
// The bounds below separate the mended behaviour from the fault by far (a hung
// request holds on for 20 s; quitting took 54-84 s): they are no speed targets,
// which bench/shell/lifecycle_bench measures.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "desktop_fixture.h"
#include "shell/setup.h"
#include "silent_server.h"

namespace {

using namespace pelka_desktop;
using pelka::testing::read_file;
using pelka::testing::TestConfig;

// Far below the 20 s that each hung request waits.
constexpr auto kQuickAnswer = 10s;
// Far below the minute that quitting took while requests hung.
constexpr auto kQuickEnd = 10s;
// Calls to the hung backend, more than a fixed set of workers would run at once.
constexpr int kHungCalls = 6;
// The main window's home reload period, and how many of them a test watches.
constexpr auto kHomeReload = 2500ms;
constexpr int kReloadsWatched = 3;

// Reports each page's load; the menu page asks the backend kHungCalls times,
// then, once its window is shown, times `retry_last_failed` (no saved
// recording: it needs no network) and `mic_check`; the settings page reports
// where its link to the main window is.
const char* const kScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var page = location.pathname.replace(/^\//, '').replace(/\.html$/, '');
  rep('loaded ' + typeof P + ' ' + P.version);
  document.addEventListener('visibilitychange', function () {
    rep('visibility ' + document.visibilityState);
  });
  if (page === 'menu') {
    for (var i = 0; i < @HUNG@; i++) {
      P.invoke('auth_poll', { sessionId: 'hung-' + i }).then(
        function () { rep('hung settled'); }, function () { rep('hung settled'); });
    }
    var timed = function (cmd) {
      var t0 = performance.now();
      var done = function (how) {
        return function (v) {
          rep('quick ' + cmd + ' ' + how + ' ' + Math.round(performance.now() - t0) + ' ' +
              String(v).split('\n')[0]);
        };
      };
      P.invoke(cmd, {}).then(done('ok'), done('err'));
    };
    var once = function () {
      if (document.visibilityState !== 'visible') return;
      document.removeEventListener('visibilitychange', once);
      timed('retry_last_failed');
      timed('mic_check');
    };
    document.addEventListener('visibilitychange', once);
  }
  if (page === 'settings') {
    var report = function () {
      var r = document.getElementById('open-menu').getBoundingClientRect();
      if (r.width > 0 && r.height > 0) {
        rep('place open-menu ' + Math.round(r.left + r.width / 2) + ' ' +
            Math.round(r.top + r.height / 2));
      }
    };
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'visible') requestAnimationFrame(report);
    });
  }
})();
)JS";

std::string script() {
    std::string s = kScript;
    s.replace(s.find("@HUNG@"), 6, std::to_string(kHungCalls));
    return s;
}

class Lifecycle : public PelkaDesktop {
  protected:
    // Signed in, against `backend` when given.
    void configure(const std::string& backend = "") {
        TestConfig c;
        c.auth_token = "signed-in";
        c.backend_url = backend;
        DesktopTest::write_config(c);
    }

    std::string log() const { return read_file(data_dir() / "pelka-log.txt"); }
    size_t log_lines(const std::string& text) const {
        size_t n = 0;
        std::istringstream in(log());
        for (std::string l; std::getline(in, l);) n += l.find(text) != std::string::npos;
        return n;
    }

    // The number after "<prefix>" in its line, waited for; -1 when none came.
    long figure(const std::string& prefix) {
        std::string rest = wait_latest(prefix);
        return rest.empty() ? -1 : std::stol(rest);
    }

    // The program's processes (it and the web processes below it).
    std::vector<pid_t> family() const {
        std::vector<pid_t> out{program_->pid()};
        std::istringstream kids(sh("pgrep -P " + std::to_string(program_->pid())));
        for (pid_t p; kids >> p;) out.push_back(p);
        return out;
    }

    // Whether the program ends with 0 within kQuickEnd of now, and then every
    // process of it goes.
    void expect_quick_end(const std::vector<pid_t>& processes) {
        const auto start = std::chrono::steady_clock::now();
        auto code = program_->exit_code(kQuickEnd);
        ASSERT_TRUE(code.has_value())
            << "still running " << kQuickEnd.count() << " s after the request to quit\n"
            << report();
        EXPECT_EQ(*code, 0);
        std::printf("[ figure   ] ended %lld ms after the request\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));
        for (pid_t p : processes) {
            EXPECT_TRUE(wait_until([p] { return ::kill(p, 0) != 0; })) << "process " << p;
        }
    }
};

TEST_F(Lifecycle, WhileRequestsHangACommandAnswersAtOnceAndSigtermEndsTheProgram) {
    pelka::standin::SilentServer backend;
    ASSERT_TRUE(backend.ok());
    configure(backend.base_url());
    ASSERT_NO_FATAL_FAILURE(start_with(script()));
    // The hung sign-in polls.
    ASSERT_TRUE(backend.wait_for_connections(kHungCalls, pelka::testing::kPatience))
        << backend.connections() << "\n"
        << report();
    // The desktop entry's "main window": the page, shown, starts its timed calls,
    // and home asks for the server's statistics, which hangs too.
    ASSERT_NO_FATAL_FAILURE(second_start({"--main"}));
    EXPECT_TRUE(wait_until([&] { return mapped(window("menu")); }));
    EXPECT_TRUE(backend.wait_for_connections(kHungCalls + 1, pelka::testing::kPatience))
        << backend.connections();

    const long retry_ms = figure("menu quick retry_last_failed err ");
    EXPECT_EQ(line_starting("menu quick retry_last_failed err "),
              "menu quick retry_last_failed err " + std::to_string(retry_ms) + " none");
    const long mic_ms = figure("menu quick mic_check ok ");
    ASSERT_GE(retry_ms, 0) << report();
    ASSERT_GE(mic_ms, 0) << report();
    EXPECT_LT(retry_ms, std::chrono::milliseconds(kQuickAnswer).count());
    EXPECT_LT(mic_ms, std::chrono::milliseconds(kQuickAnswer).count());
    // Both answered while every hung request was still pending.
    EXPECT_EQ(count("menu hung settled"), 0u) << report();
    std::printf("[ figure   ] retry_last_failed %ld ms, mic_check %ld ms\n", retry_ms, mic_ms);

    // The shown main window reloads home, but asks the hung server no more.
    std::this_thread::sleep_for(kReloadsWatched * kHomeReload);
    EXPECT_EQ(backend.connections(), static_cast<size_t>(kHungCalls + 1));
    EXPECT_EQ(count("menu hung settled"), 0u);

    const auto processes = family();
    ASSERT_GT(processes.size(), 1u) << "the web processes are the program's children";
    ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(expect_quick_end(processes));
}

TEST_F(Lifecycle, TheTraysKonecEndsTheProgramAtOnceWhileRequestsHang) {
    Program tray("/usr/bin/trayer", {},
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                  "--heighttype", "pixel", "--height", "24"});
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(wait_until([] { return !sh("xdotool search --class trayer").empty(); }));
    pelka::standin::SilentServer backend;
    ASSERT_TRUE(backend.ok());
    configure(backend.base_url());
    ASSERT_NO_FATAL_FAILURE(start_with(script()));
    ASSERT_TRUE(backend.wait_for_connections(kHungCalls, pelka::testing::kPatience)) << report();
    const std::string icon = tray_icon();
    ASSERT_FALSE(icon.empty());
    ASSERT_TRUE(open_tray_menu(icon));
    const auto processes = family();
    sh("xdotool key Up Return");  // the last item, "Konec"
    ASSERT_NO_FATAL_FAILURE(expect_quick_end(processes));
    EXPECT_EQ(count("menu hung settled"), 0u);
    // With a tray host there, nothing is said about its absence.
    EXPECT_EQ(log_lines(pelka::shell::kNoTrayHostLog), 0u) << log();
}

// The actions as the desktop entry states them, the program's path filled in.
std::map<std::string, std::vector<std::string>> desktop_actions() {
    std::ifstream in(std::string(PELKA_SOURCE_DIR) + "/packaging/cz.pelka.app.desktop.in");
    std::map<std::string, std::vector<std::string>> out;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("[Desktop Action ", 0) == 0) {
            section = line.substr(16, line.size() - 17);
        } else if (!section.empty() && line.rfind("Exec=", 0) == 0) {
            std::istringstream words(line.substr(5));
            std::vector<std::string> argv;
            for (std::string w; words >> w;)
                argv.push_back(w == "@PELKA_EXEC@" ? pelka::testing::built_program() : w);
            out[section] = argv;
        }
    }
    return out;
}

TEST_F(Lifecycle, WithoutATrayTheDesktopActionsAndTheSettingsLinkReachTheProgram) {
    auto actions = desktop_actions();
    ASSERT_EQ(actions.size(), 3u);
    auto run = [&](const std::string& name) {
        const auto& argv = actions.at(name);
        Program action(argv[0], env(), std::vector<std::string>(argv.begin() + 1, argv.end()));
        ASSERT_TRUE(action.started()) << name;
        EXPECT_EQ(action.exit_code(), 0) << name;
    };
    configure();
    ASSERT_NO_FATAL_FAILURE(start_with(script()));
    const std::string menu = window("menu");
    const std::string settings = window("settings");

    ASSERT_NO_FATAL_FAILURE(run("settings"));
    ASSERT_TRUE(wait_until([&] { return mapped(settings); }));
    EXPECT_FALSE(mapped(menu));
    // The settings window's own way to the main window, clicked for real.
    ASSERT_NO_FATAL_FAILURE(click("settings", "open-menu"));
    ASSERT_TRUE(wait_until([&] { return mapped(menu); })) << report();
    // Closed again the way a user does, so the next action has something to show.
    sh("xdotool windowactivate " + menu);
    ASSERT_TRUE(wait_until([&] { return active_window() == menu; })) << active_window();
    sh("xdotool key --clearmodifiers alt+F4");
    ASSERT_TRUE(wait_until([&] { return !mapped(menu); }));

    ASSERT_NO_FATAL_FAILURE(run("main"));
    EXPECT_TRUE(wait_until([&] { return mapped(menu); }));

    const auto processes = family();
    ASSERT_NO_FATAL_FAILURE(run("quit"));
    ASSERT_NO_FATAL_FAILURE(expect_quick_end(processes));
    // No tray host on this desktop: said once, with what to use instead.
    EXPECT_EQ(log_lines(pelka::shell::kNoTrayHostLog), 1u) << log();

    // "Quit" with nothing running starts nothing and ends with 0.
    ASSERT_NO_FATAL_FAILURE(run("quit"));
    EXPECT_EQ(count("native setup-done"), 1u);
}

TEST_F(Lifecycle, AnotherUsersFolderInTmpStillLeavesOneInstance) {
    // No runtime folder: the single instance would live in TMPDIR/pelka-UID,
    // where a link stands that someone else put there.
    const fs::path tmp = root_ / "tmp";
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(tmp);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, tmp / ("pelka-" + std::to_string(::getuid())));
    extra_env_["XDG_RUNTIME_DIR"] = "";
    extra_env_["TMPDIR"] = tmp.string();
    extra_env_["XDG_CACHE_HOME"] = (root_ / "cache").string();
    configure();
    ASSERT_NO_FATAL_FAILURE(start_with(script()));
    const fs::path fallback = root_ / "cache" / "pelka" / "instance";
    ASSERT_TRUE(wait_until([&] { return fs::exists(fallback / "pelka.sock"); })) << report();
    EXPECT_EQ(log_lines("single instance: unsafe instance folder " +
                        (tmp / ("pelka-" + std::to_string(::getuid()))).string() + "; using " +
                        fallback.string()),
              1u)
        << log();

    // The second start reaches the first, which shows its settings, and ends.
    ASSERT_NO_FATAL_FAILURE(second_start());
    EXPECT_TRUE(wait_until([&] { return mapped(window("settings")); }));
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(count("native setup-done"), 1u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
