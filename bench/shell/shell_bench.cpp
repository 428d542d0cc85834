// Start-up of the real program on a desktop (run it under scripts/desktop-session):
// the time from process start to the end of the setup step and to all four pages
// loaded, and the memory of the whole program with its four windows (the UI
// process and its web processes, PSS). The target for the memory is < 150 MB.
// The program reports its milestones through its test hook (PELKA_TEST_OUT).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;
constexpr auto kPoll = 1ms;
// Web processes keep allocating for a moment after the pages report loaded.
constexpr auto kSettle = 2s;

struct Run {
    double setup_ms = -1;
    double pages_ms = -1;
    double pss_mb = -1;
    int processes = 0;
};

long pss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
    }
    return 0;
}

int parent_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5));
    }
    return -1;
}

// The program and every process below it.
std::set<int> family(int root) {
    std::set<int> all{root};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& de : fs::directory_iterator("/proc")) {
            int pid = std::atoi(de.path().filename().c_str());
            if (pid <= 0 || all.count(pid)) continue;
            if (all.count(parent_of(pid))) {
                all.insert(pid);
                grew = true;
            }
        }
    }
    return all;
}

Run run_once(bool measure_memory) {
    Run r;
    char tmpl[] = "/tmp/pelka-bench.XXXXXX";
    fs::path root = mkdtemp(tmpl);
    fs::create_directories(root / "appdata" / "Pelka");
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    std::ofstream(root / "appdata" / "Pelka" / "config.json")
        << R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"",)"
        << R"("autostart":false,"onboarded":true,"auth_token":"bench"})";
    std::ofstream(root / "page.js") << "// no page script\n";
    std::map<std::string, std::string> env = {{"APPDATA", (root / "appdata").string()},
                                              {"XDG_RUNTIME_DIR", (root / "run").string()},
                                              {"XDG_CONFIG_HOME", (root / "config").string()},
                                              {"PELKA_TEST_SCRIPT", (root / "page.js").string()},
                                              {"PELKA_TEST_OUT", (root / "out.txt").string()}};
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> ep;
    for (auto& s : envs) ep.push_back(s.data());
    ep.push_back(nullptr);
    std::string exe = (fs::path(PELKA_BINARY_DIR) / "src" / "pelka").string();
    char* argv[] = {exe.data(), nullptr};

    auto t0 = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, ep.data()) != 0) return r;
    int loaded = 0;
    size_t read_upto = 0;
    while (Clock::now() - t0 < kPatience && (r.setup_ms < 0 || loaded < 4)) {
        std::ifstream in(root / "out.txt");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t pos;
        while ((pos = text.find('\n', read_upto)) != std::string::npos) {
            std::string line = text.substr(read_upto, pos - read_upto);
            read_upto = pos + 1;
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (line == "native setup-done") r.setup_ms = ms;
            if (line.rfind("native page-loaded ", 0) == 0 && ++loaded == 4) r.pages_ms = ms;
        }
        std::this_thread::sleep_for(kPoll);
    }
    if (measure_memory && loaded == 4) {
        std::this_thread::sleep_for(kSettle);
        long kb = 0;
        for (int p : family(pid)) {
            kb += pss_kb(p);
            ++r.processes;
        }
        r.pss_mb = kb / 1024.0;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(root);
    return r;
}

void BM_StartToSetupDone(benchmark::State& state) {
    for (auto _ : state) {
        Run r = run_once(false);
        if (r.setup_ms < 0) {
            state.SkipWithError("the program did not finish its setup (no desktop?)");
            return;
        }
        state.SetIterationTime(r.setup_ms / 1000.0);
    }
}
BENCHMARK(BM_StartToSetupDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartToFourPagesLoaded(benchmark::State& state) {
    for (auto _ : state) {
        Run r = run_once(false);
        if (r.pages_ms < 0) {
            state.SkipWithError("the pages did not load (no desktop?)");
            return;
        }
        state.SetIterationTime(r.pages_ms / 1000.0);
    }
}
BENCHMARK(BM_StartToFourPagesLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemoryWithFourWindows(benchmark::State& state) {
    Run r;
    for (auto _ : state) r = run_once(true);
    if (r.pss_mb < 0) {
        state.SkipWithError("the pages did not load (no desktop?)");
        return;
    }
    state.counters["pss_MB"] = r.pss_mb;
    state.counters["processes"] = r.processes;
    state.counters["target_MB"] = 150;
    std::printf(
        "memory of the whole program with four windows: %.1f MB PSS in %d processes "
        "(target < 150 MB)\n",
        r.pss_mb, r.processes);
}
BENCHMARK(BM_MemoryWithFourWindows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
