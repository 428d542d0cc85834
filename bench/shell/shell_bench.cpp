// Start-up of the real program on a desktop (run it under scripts/desktop-session):
// the time from process start to the end of the setup step and to all four pages
// loaded, and the memory of the whole program with its four windows (the UI
// process and its web processes, PSS). The memory is measured with the four real
// pages and, in the same run, with four trivial pages (the same program built with
// bench/shell/trivial_pages in place of dist/): the web engine's floor, so what
// the pages themselves add shows apart from the machine's software GL and the
// engine. Run it on a quiet machine.
// The program reports its milestones through its test hook (PELKA_TEST_OUT).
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_hooks.h"

#if !PELKA_TEST_HOOKS
#error "the shell benchmark needs the program's test hooks: configure with -DPELKA_TEST_HOOKS=ON"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;
constexpr auto kPoll = 1ms;
// Web processes keep allocating for a few seconds after the pages report loaded
// (whether the overlay's warm-up got painted, which starts the software GL, varies
// from run to run): measured after that.
constexpr auto kSettle = 5s;
// Memory rounds, alternating real and trivial pages; the medians are reported.
constexpr int kMemoryRounds = 5;

struct Run {
    double setup_ms = -1;
    double pages_ms = -1;
    double pss_mb = -1;
    double private_mb = -1;  // memory no other process shares: steadier on a busy machine
    int processes = 0;
};

struct Footprint {
    long pss_kb = 0;
    long private_kb = 0;
};

Footprint footprint(int pid) {
    Footprint f;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Pss:", 0) == 0) f.pss_kb = std::stol(line.substr(4));
        if (line.rfind("Private_Clean:", 0) == 0) f.private_kb += std::stol(line.substr(14));
        if (line.rfind("Private_Dirty:", 0) == 0) f.private_kb += std::stol(line.substr(14));
    }
    return f;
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

std::string real_program() {
    return (fs::path(PELKA_BINARY_DIR) / "src" / "pelka").string();
}

Run run_once(const std::string& program, bool measure_memory) {
    Run r;
    char tmpl[] = "/tmp/pelka-bench.XXXXXX";
    fs::path root = mkdtemp(tmpl);
    fs::create_directories(root / "appdata" / "Pelka");
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    std::ofstream(root / "appdata" / "Pelka" / "config.json")
        << R"({"hotkey":"F8","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"",)"
        << R"("autostart":false,"onboarded":true,"auth_token":"bench",)"
        // The main window asks for the server's statistics: nothing leaves the machine.
        << R"("backend_url":"http://127.0.0.1:9"})";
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
    std::string exe = program;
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
        Footprint sum;
        for (int p : family(pid)) {
            Footprint f = footprint(p);
            sum.pss_kb += f.pss_kb;
            sum.private_kb += f.private_kb;
            ++r.processes;
        }
        r.pss_mb = sum.pss_kb / 1024.0;
        r.private_mb = sum.private_kb / 1024.0;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(root);
    return r;
}

void BM_StartToSetupDone(benchmark::State& state) {
    for (auto _ : state) {
        Run r = run_once(real_program(), false);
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
        Run r = run_once(real_program(), false);
        if (r.pages_ms < 0) {
            state.SkipWithError("the pages did not load (no desktop?)");
            return;
        }
        state.SetIterationTime(r.pages_ms / 1000.0);
    }
}
BENCHMARK(BM_StartToFourPagesLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void BM_MemoryWithFourWindows(benchmark::State& state) {
    std::vector<double> real, trivial, real_private, trivial_private;
    int processes = 0;
    for (auto _ : state) {
        for (int round = 0; round < kMemoryRounds; ++round) {
            Run r = run_once(real_program(), true);
            Run t = run_once(PELKA_TRIVIAL_PAGES_PROGRAM, true);
            if (r.pss_mb < 0 || t.pss_mb < 0) {
                state.SkipWithError("the pages did not load (no desktop?)");
                return;
            }
            real.push_back(r.pss_mb);
            trivial.push_back(t.pss_mb);
            real_private.push_back(r.private_mb);
            trivial_private.push_back(t.private_mb);
            processes = r.processes;
        }
    }
    const double pages = median(real), floor = median(trivial);
    const double pages_private = median(real_private), floor_private = median(trivial_private);
    state.counters["pss_MB"] = pages;
    state.counters["trivial_pages_MB"] = floor;
    state.counters["pages_add_MB"] = pages - floor;
    state.counters["private_pages_add_MB"] = pages_private - floor_private;
    state.counters["processes"] = processes;
    std::printf(
        "memory of the whole program with four windows (median of %d runs, %d processes):\n"
        "  PSS     %.1f MB with the real pages, %.1f MB with four trivial pages: +%.1f MB\n"
        "  private %.1f MB with the real pages, %.1f MB with four trivial pages: +%.1f MB\n",
        kMemoryRounds, processes, pages, floor, pages - floor, pages_private, floor_private,
        pages_private - floor_private);
    // Every run, so the spread shows (a busy machine moves the shared part of PSS).
    std::printf("  runs (PSS/private MB), real:");
    for (size_t i = 0; i < real.size(); ++i) std::printf(" %.0f/%.0f", real[i], real_private[i]);
    std::printf("; trivial:");
    for (size_t i = 0; i < trivial.size(); ++i)
        std::printf(" %.0f/%.0f", trivial[i], trivial_private[i]);
    std::printf("\n");
}
BENCHMARK(BM_MemoryWithFourWindows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
