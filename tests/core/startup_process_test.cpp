// Start-up as a process: the built program runs with APPDATA at a temporary
// folder, then the files are checked and SIGTERM or SIGINT ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "temp_dir.h"

extern char** environ;

using namespace std::chrono_literals;
using pelka::testing::read_file;
using pelka::testing::TempDir;
using pelka::testing::write_file;

namespace {

constexpr auto kStartupLimit = 10s;
constexpr auto kPollEvery = 10ms;

// The program with a clean environment: its data, home, config and runtime
// folders in `tmp`, the test desktop's display and no session bus. Without a
// session bus GTK's accessibility bridge would start buses of its own that
// outlive the test and confuse later tests that read other programs' text
// fields, so the bridge stays off.
class Program {
  public:
    explicit Program(const TempDir& tmp) : socket_(tmp / "run" / "pelka" / "pelka.sock") {
        std::vector<std::string> env{
            "APPDATA=" + tmp.path().string(),
            "HOME=" + (tmp / "home").string(),
            "XDG_CONFIG_HOME=" + (tmp / "config").string(),
            "PATH=/usr/bin:/bin",
            "XDG_RUNTIME_DIR=" + runtime_dir(tmp),
            "NO_AT_BRIDGE=1",
            std::string("DISPLAY=") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(PELKA_EXE), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, PELKA_EXE, nullptr, nullptr, argv, envp.data()), 0);
    }
    ~Program() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Start-up is over once the program listens for a second start (it does so
    // right after start-up), and the stop signals are caught (from the start).
    bool wait_until_running() {
        auto until = std::chrono::steady_clock::now() + kStartupLimit;
        while (std::chrono::steady_clock::now() < until) {
            if (catches_sigterm() && std::filesystem::exists(socket_)) return true;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return false;
            }
            std::this_thread::sleep_for(kPollEvery);
        }
        return false;
    }

    // Sends `sig` and answers the exit code (-1 when it did not exit normally).
    int stop(int sig) {
        ::kill(pid_, sig);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static std::string runtime_dir(const TempDir& tmp) {
        auto dir = tmp / "run";
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        return dir.string();
    }
    bool catches_sigterm() {
        std::istringstream in(read_file("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("SigCgt:"))
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return false;
    }

    std::filesystem::path socket_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

std::string fresh_config(const std::string& device_id) {
    return R"({
  "hotkey": "F8",
  "language": "cs",
  "cleanup": true,
  "soniox_key": "",
  "anthropic_key": "",
  "provider": "groq",
  "groq_key": "",
  "autostart": true,
  "asr": "groq",
  "tone": "informal",
  "paragraphs": false,
  "accent": "#D81E2B",
  "auto_learn": true,
  "onboarded": false,
  "privacy": "balanced",
  "style": {
    "email": {
      "tone": "formal",
      "length": "natural"
    },
    "work": {
      "tone": "casual",
      "length": "natural"
    },
    "casual": {
      "tone": "extra_casual",
      "length": "natural"
    },
    "dev": {
      "tone": "casual",
      "length": "natural"
    },
    "other": {
      "tone": "casual",
      "length": "natural"
    }
  },
  "interaction_sounds": true,
  "auto_duck": false,
  "mute_notifications": false,
  "command_mode": false,
  "ui_language": "cs",
  "backend_url": "https://api.pelka.app",
  "auth_token": "",
  "auth_email": "",
  "last_server_stats": null,
  "stats_seeded": false,
  "input_device": "",
  "hotkey_mode": "hold",
  "overlay_scale": 1.0,
  "overlay_opacity": 1.0,
  "device_id": ")" +
           device_id +
           R"("
})";
}

std::string device_id_in(const std::string& text) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"re("device_id": "([^"]*)")re"))) return m[1];
    return {};
}

}  // namespace

TEST(StartupProcess, WritesAFreshConfigAndEndsWithZeroOnSigterm) {
    TempDir tmp;
    Program pelka(tmp);
    ASSERT_TRUE(pelka.wait_until_running());
    std::string text = read_file(tmp / "Pelka/config.json");
    std::string id = device_id_in(text);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(text, fresh_config(id));
    EXPECT_FALSE(std::filesystem::exists(tmp / "Pelka/config.json.tmp"));
    EXPECT_EQ(pelka.stop(SIGTERM), 0);

    // A second installation gets another id.
    TempDir other;
    Program second(other);
    ASSERT_TRUE(second.wait_until_running());
    EXPECT_NE(device_id_in(read_file(other / "Pelka/config.json")), id);
    EXPECT_EQ(second.stop(SIGINT), 0);
}

TEST(StartupProcess, KeepsAConfigWithAByteOrderMarkAsBad) {
    TempDir tmp;
    const std::string old =
        "\xEF\xBB\xBF{\"hotkey\":\"F9\",\"language\":\"cs\",\"cleanup\":true,\"soniox_key\":\"\","
        "\"anthropic_key\":\"\",\"auth_token\":\"tok\",\"device_id\":\"0011\"}";
    write_file(tmp / "Pelka/config.json", old);
    Program pelka(tmp);
    ASSERT_TRUE(pelka.wait_until_running());
    EXPECT_EQ(read_file(tmp / "Pelka/config.json.bad"), old);
    std::string text = read_file(tmp / "Pelka/config.json");
    EXPECT_EQ(text, fresh_config(device_id_in(text)));
    EXPECT_EQ(pelka.stop(SIGTERM), 0);
}

TEST(StartupProcess, LeavesAReadableConfigAsItIs) {
    TempDir tmp;
    const std::string old =
        R"({"hotkey":"F9","language":"cs","cleanup":true,"soniox_key":"","anthropic_key":"",)"
        R"("device_id":"0011"})";
    write_file(tmp / "Pelka/config.json", old);
    write_file(tmp / "Pelka/history.json", R"([{"text":"a","ts":1}])");
    Program pelka(tmp);
    ASSERT_TRUE(pelka.wait_until_running());
    EXPECT_EQ(read_file(tmp / "Pelka/config.json"), old);
    EXPECT_FALSE(std::filesystem::exists(tmp / "Pelka/config.json.bad"));
    EXPECT_NE(read_file(tmp / "Pelka/history.json").find(R"("id": "h)"), std::string::npos);
    EXPECT_EQ(pelka.stop(SIGTERM), 0);
}
