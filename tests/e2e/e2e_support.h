// What the end-to-end tests share: the real program as a child process with
// its test hooks, a config.json for it, waiting for a condition, and a
// dictation spoken into the virtual microphone while xdotool holds the hotkey,
// read back from the target window's entry.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "target_support.h"

extern char** environ;

namespace pelka::testing {

namespace e2e_fs = std::filesystem;

// How often a condition is looked at while a test waits for it.
constexpr std::chrono::milliseconds kE2EPollStep{50};

inline std::string read_file(const e2e_fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whether `pred` holds within `limit`, looked at every kE2EPollStep.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(kE2EPollStep);
    }
    return pred();
}

// The program (PELKA_PROGRAM) as a child process; `env` sets or replaces
// variables of the test's own environment. Ended with SIGTERM (SIGKILL when it
// lingers) when the object goes.
class Program {
  public:
    explicit Program(const std::map<std::string, std::string>& env) : Program(PELKA_PROGRAM, env) {}
    // Another program file than PELKA_PROGRAM (an installed copy, say).
    Program(const std::string& program, const std::map<std::string, std::string>& env) {
        std::vector<std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            if (!env.count(kv.substr(0, kv.find('=')))) vars.push_back(kv);
        }
        for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    ~Program() {
        if (!running()) return;
        ::kill(pid_, SIGTERM);
        if (wait_until([&] { return !running(); }, std::chrono::seconds(5))) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0 || ended_; }
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
        pid_ = -1;  // reaped: never signal that id again
        ended_ = true;
        return false;
    }

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The program's config.json for a test: onboarded, the hold hotkey F8, no
// sounds, Czech, no cleanup, and the given recognition road and sign-in.
struct TestConfig {
    std::string backend_url;
    std::string asr = "batch";
    bool auto_learn = false;
    std::string soniox_key;
    std::string auth_token;  // empty: nobody is signed in
    std::string auth_email;
    std::string device_id;  // empty: left to the program
};

inline void write_config(const e2e_fs::path& file, const TestConfig& c) {
    std::ofstream out(file);
    out << "{\n  \"hotkey\": \"F8\",\n  \"language\": \"cs\",\n  \"cleanup\": false,\n"
        << "  \"soniox_key\": \"" << c.soniox_key << "\",\n  \"anthropic_key\": \"\",\n"
        << "  \"asr\": \"" << c.asr << "\",\n"
        << "  \"auto_learn\": " << (c.auto_learn ? "true" : "false") << ",\n"
        << "  \"autostart\": false,\n  \"onboarded\": true,\n  \"interaction_sounds\": false,\n"
        << "  \"backend_url\": \"" << c.backend_url << "\",\n"
        << "  \"auth_token\": \"" << c.auth_token << "\",\n"
        << "  \"auth_email\": \"" << c.auth_email << "\",\n";
    if (!c.device_id.empty()) out << "  \"device_id\": \"" << c.device_id << "\",\n";
    out << "  \"hotkey_mode\": \"hold\"\n}\n";
}

// Whether the target's window is the active one (what a dictation writes into).
inline bool target_is_active(const TargetApp& target) {
    FILE* p = ::popen("xdotool getactivewindow getwindowpid 2>/dev/null", "r");
    if (!p) return false;
    char buf[64] = {0};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    ::pclose(p);
    return got && std::atoi(buf) == target.pid();
}

// Holds the hotkey F8 while `length` of a tone is spoken into the microphone.
inline void dictate(std::chrono::milliseconds length = std::chrono::milliseconds(1200)) {
    MicFeed mic;
    ASSERT_TRUE(mic.ok()) << "cannot open $PELKA_TEST_MIC_FIFO";
    ASSERT_EQ(run_program({"xdotool", "keydown", "F8"}), 0);
    mic.tone(300, 0.3, length);
    ASSERT_EQ(run_program({"xdotool", "keyup", "F8"}), 0);
}

// Whether the target's entry comes to hold `text` within `limit`.
inline bool entry_becomes(TargetApp& target, const std::string& text,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // "ENTRY <focus> <text>"
        auto line = target.wait_line("ENTRY ", std::chrono::milliseconds(500));
        if (line && line->size() >= 8 && line->substr(8) == text) return true;
    }
    return false;
}

}  // namespace pelka::testing
