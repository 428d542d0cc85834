// The real program against a backend that accepts and never answers (run it under
// scripts/desktop-session): how fast a task command that needs no network answers
// while requests to that backend hang (target: 100 ms), how long the microphone
// check takes then (it listens for 2 s itself), and how long the program takes
// to end on SIGTERM (target: 2 s), and its web processes after it.
// The main window is shown on its home section; the program's pages report
// through its test hook (PELKA_TEST_OUT).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "silent_server.h"
#include "test_hooks.h"

#if !PELKA_TEST_HOOKS
#error \
    "the lifecycle benchmark needs the program's test hooks: configure with -DPELKA_TEST_HOOKS=ON"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
constexpr auto kPoll = 1ms;
// Requests to the hung backend before the measurement (sign-in polls; the main
// window adds its statistics request once it is shown).
constexpr int kHungCalls = 6;
// Answers timed in one run, one after the other.
constexpr int kAnswers = 20;
constexpr double kAnswerTargetMs = 100;
constexpr double kEndTargetMs = 2000;

// The main window, once shown and settled, times kAnswers calls of
// retry_last_failed (no saved recording: "none" at once) and one mic_check.
const char* const kScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  if (location.pathname !== '/menu.html') return;
  for (var i = 0; i < @HUNG@; i++) P.invoke('auth_poll', { sessionId: 'hung-' + i }).catch(function () {});
  var timed = function (cmd) {
    var t0 = performance.now();
    var done = function () { return performance.now() - t0; };
    return P.invoke(cmd, {}).then(done, done);
  };
  var left = @ANSWERS@;
  var next = function () {
    if (left-- === 0) {
      timed('mic_check').then(function (ms) { rep('mic ' + ms.toFixed(1)); rep('done'); });
      return;
    }
    timed('retry_last_failed').then(function (ms) { rep('answer ' + ms.toFixed(1)); next(); });
  };
  var once = function () {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', once);
    setTimeout(next, 1500);  // past the showing and the home load it starts
  };
  document.addEventListener('visibilitychange', once);
})();
)JS";

struct Run {
    std::vector<double> answers_ms;
    double mic_ms = -1;
    double end_ms = -1;     // SIGTERM to the program's end
    double family_ms = -1;  // SIGTERM to the end of its last web process
    bool ok = false;
};

std::string program() {
    return (fs::path(PELKA_BINARY_DIR) / "src" / "pelka").string();
}

std::vector<std::string> read_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

pid_t spawn(const std::vector<std::string>& words, const std::map<std::string, std::string>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) vars.push_back(kv);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> ep;
    for (auto& v : vars) ep.push_back(v.data());
    ep.push_back(nullptr);
    std::vector<std::string> w = words;
    std::vector<char*> argv;
    for (auto& s : w) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, w[0].c_str(), nullptr, nullptr, argv.data(), ep.data()) != 0) return -1;
    return pid;
}

std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
}

Run run_once() {
    Run r;
    pelka::standin::SilentServer backend;
    if (!backend.ok()) return r;
    char tmpl[] = "/tmp/pelka-bench.XXXXXX";
    fs::path root = mkdtemp(tmpl);
    fs::create_directories(root / "appdata" / "Pelka");
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    std::ofstream(root / "appdata" / "Pelka" / "config.json")
        << R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"",)"
        << R"("autostart":false,"onboarded":true,"auth_token":"bench","backend_url":")"
        << backend.base_url() << "\"}";
    std::string script = kScript;
    script.replace(script.find("@HUNG@"), 6, std::to_string(kHungCalls));
    script.replace(script.find("@ANSWERS@"), 9, std::to_string(kAnswers));
    std::ofstream(root / "page.js") << script;
    const std::map<std::string, std::string> env = {
        {"APPDATA", (root / "appdata").string()},
        {"XDG_RUNTIME_DIR", (root / "run").string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"PELKA_TEST_SCRIPT", (root / "page.js").string()},
        {"PELKA_TEST_OUT", (root / "out.txt").string()}};
    const auto out = root / "out.txt";

    pid_t pid = spawn({program()}, env);
    if (pid <= 0) return r;
    auto waited = [&](auto pred) {
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(kPoll);
        }
        return false;
    };
    bool hung = backend.wait_for_connections(kHungCalls, kPatience);
    if (hung) {
        // The desktop entry's "main window" shows it; its page starts timing.
        pid_t shown = spawn({program(), "--main"}, env);
        int status = 0;
        if (shown > 0) ::waitpid(shown, &status, 0);
        hung = waited([&] {
            auto lines = read_lines(out);
            return std::find(lines.begin(), lines.end(), "menu done") != lines.end();
        });
    }
    if (hung) {
        for (const auto& l : read_lines(out)) {
            if (l.rfind("menu answer ", 0) == 0) r.answers_ms.push_back(std::stod(l.substr(12)));
            if (l.rfind("menu mic ", 0) == 0) r.mic_ms = std::stod(l.substr(9));
        }
    }
    const auto family = children(pid);
    const auto t0 = Clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.end_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    waited([&] {
        for (pid_t p : family)
            if (::kill(p, 0) == 0) return false;
        return true;
    });
    r.family_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.ok = hung && r.answers_ms.size() == kAnswers && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    fs::remove_all(root);
    return r;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

void BM_WhileTheBackendHangs(benchmark::State& state) {
    std::vector<double> answers, mics, ends, families;
    for (auto _ : state) {
        Run r = run_once();
        if (!r.ok) {
            state.SkipWithError("the run did not complete (no desktop?)");
            return;
        }
        answers.insert(answers.end(), r.answers_ms.begin(), r.answers_ms.end());
        mics.push_back(r.mic_ms);
        ends.push_back(r.end_ms);
        families.push_back(r.family_ms);
        state.SetIterationTime(r.end_ms / 1000.0);
    }
    state.counters["answer_median_ms"] = percentile(answers, 0.5);
    state.counters["answer_max_ms"] = percentile(answers, 1.0);
    state.counters["end_max_ms"] = percentile(ends, 1.0);
    std::printf(
        "while %d requests hang on a backend that never answers:\n"
        "  task command answered: median %.1f ms, 90th percentile %.1f ms, max %.1f ms "
        "(%zu calls; target %.0f ms)\n"
        "  microphone check (listens 2 s): median %.0f ms\n"
        "  SIGTERM to the program's end: median %.0f ms, max %.0f ms (target %.0f ms); "
        "to its last web process's end: max %.0f ms\n",
        kHungCalls + 1, percentile(answers, 0.5), percentile(answers, 0.9),
        percentile(answers, 1.0), answers.size(), kAnswerTargetMs, percentile(mics, 0.5),
        percentile(ends, 0.5), percentile(ends, 1.0), kEndTargetMs, percentile(families, 1.0));
}
BENCHMARK(BM_WhileTheBackendHangs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
