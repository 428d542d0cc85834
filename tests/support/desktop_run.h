// The real `pelka` as the desktop tests run it on the test desktop
// (scripts/desktop-session): a throw-away root with the program's data folder and
// environment, the program started with its test hook (PELKA_TEST_SCRIPT is
// injected into every page; what pages post to `pelkaTest`, and the shell's own
// milestones, land in PELKA_TEST_OUT one line each, "<window> <text>"), waiting
// on those lines, our X windows by their role, real xdotool clicks at places a
// page reported, config.json, and a dictation spoken while xdotool holds a key.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "target_support.h"

namespace pelka::testing {

// Generous: the machine running the desktop tests may be busy.
constexpr std::chrono::milliseconds kPatience{30000};
// How often a condition is looked at while a test waits for it.
constexpr std::chrono::milliseconds kPollStep{50};

std::string read_file(const std::filesystem::path& p);

// Whether `pred` holds within `limit`, looked at every kPollStep.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = kPatience);

// What a shell command printed, without trailing line breaks and blanks.
std::string sh(const std::string& cmd);

// The program this build made (the `pelka` target).
std::string built_program();

// A program as a child process; `env` sets or replaces variables of the test's
// own environment. Ended with SIGTERM (SIGKILL when it lingers) when the object goes.
class Program {
  public:
    Program(const std::string& program, const std::map<std::string, std::string>& env,
            const std::vector<std::string>& args = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0 || ended_; }
    bool running();
    pid_t pid() const { return pid_; }
    // Its exit code once it ended within `limit` (128 + the signal when one ended it).
    std::optional<int> exit_code(std::chrono::milliseconds limit = kPatience);

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int code_ = -1;
};

// The program's config.json for a test: the hold hotkey, no sounds, Czech, no
// clean-up, and the given recognition road and sign-in.
struct TestConfig {
    std::string backend_url;  // empty: left out (the built-in server)
    std::string asr = "batch";
    std::string hotkey = "F8";
    bool onboarded = true;
    bool autostart = false;
    bool auto_learn = false;
    std::string soniox_key;
    std::string auth_token;  // empty: nobody is signed in
    std::string auth_email;
    std::string device_id;  // empty: left to the program
};
void write_config(const std::filesystem::path& file, const TestConfig& c);
// config.json as stored (secrets stay sealed); defaults when it cannot be read.
Config read_config(const std::filesystem::path& file);

// The lines the program's test hook wrote.
class Reports {
  public:
    explicit Reports(std::filesystem::path file) : file_(std::move(file)) {}
    std::vector<std::string> lines() const;
    size_t size() const { return lines().size(); }
    bool has(const std::string& line) const;
    size_t count(const std::string& line) const;
    // Whether `line` is there, at or after index `from`, within `limit`.
    bool comes(const std::string& line, size_t from = 0,
               std::chrono::milliseconds limit = kPatience) const;
    // The rest of the newest line that starts with `prefix`.
    std::optional<std::string> latest(const std::string& prefix) const;
    // The same, waited for until there is one ("" when none came).
    std::string wait_latest(const std::string& prefix,
                            std::chrono::milliseconds limit = kPatience) const;
    // Whether the newest line that starts with `prefix` comes to be `prefix + value`.
    bool becomes(const std::string& prefix, const std::string& value,
                 std::chrono::milliseconds limit = kPatience) const;

  private:
    std::filesystem::path file_;
};

// Our X window of a label (its WM_WINDOW_ROLE), "" when there is none; with a
// process id, only that process's windows.
std::string window_of(const std::string& label, pid_t pid = 0);
bool mapped(const std::string& window);
std::string prop(const std::string& window, const std::string& name);
std::string size_of(const std::string& window);  // "WxH"
// "X Y" as two numbers.
std::optional<std::pair<int, int>> point(const std::string& text);
// A real click at (x, y) of the window's own area.
bool click_in(const std::string& window, int x, int y);

// The window of the program's tray icon (found by its tooltip) once it shows, ""
// when it does not within the patience.
std::string tray_icon();
// A real click on the tray icon `icon`; whether its menu then opens.
bool open_tray_menu(const std::string& icon);

// Whether the target's window is the active one (what a dictation writes into).
bool target_is_active(const TargetApp& target);
// Holds `key` while `length` of a tone is spoken into the virtual microphone.
void dictate(std::chrono::milliseconds length = std::chrono::milliseconds(1200),
             const std::string& key = "F8");
// Whether the target's entry comes to hold `text` within `limit`.
bool entry_becomes(TargetApp& target, const std::string& text,
                   std::chrono::milliseconds limit = kPatience);

// The fixture of a test that runs the real program: a root of its own (the data
// folder `appdata/Pelka`, a private runtime folder, `config` for XDG_CONFIG_HOME),
// the page script, the program, its reports and our windows.
class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path data_dir() const { return root_ / "appdata" / "Pelka"; }
    std::filesystem::path config_file() const { return data_dir() / "config.json"; }
    std::filesystem::path out_file() const { return root_ / "out.txt"; }
    // The program's environment: the root's folders, the test hook, extra_env_.
    std::map<std::string, std::string> env() const;

    void write_config(const TestConfig& c) const { testing::write_config(config_file(), c); }
    Config read_config() const { return testing::read_config(config_file()); }
    void set_page_script(const std::string& script) const;

    // Starts `program` (the built one by default) with the page script.
    void start(const std::string& program = built_program());
    // Starts the program last started once more, as a user does; it hands over to
    // the running one (which shows its settings) and ends with 0.
    void second_start(const std::vector<std::string>& args = {});
    void stop() { program_.reset(); }

    // What the pages reported, and the program's log: for failure messages.
    std::string report() const;
    Reports reports() const { return Reports(out_file()); }
    std::vector<std::string> lines() const { return reports().lines(); }
    bool has_line(const std::string& line) const { return reports().has(line); }
    size_t count(const std::string& line) const { return reports().count(line); }
    bool line_comes(const std::string& line, size_t from = 0,
                    std::chrono::milliseconds limit = kPatience) const {
        return reports().comes(line, from, limit);
    }
    std::optional<std::string> latest(const std::string& prefix) const {
        return reports().latest(prefix);
    }
    bool becomes(const std::string& prefix, const std::string& value,
                 std::chrono::milliseconds limit = kPatience) const {
        return reports().becomes(prefix, value, limit);
    }
    std::string wait_latest(const std::string& prefix) const {
        return reports().wait_latest(prefix);
    }
    // The lines that report a page error, "" when there are none.
    std::string page_errors() const;

    // The running program's X window of a label.
    std::string window(const std::string& label) const;
    // A real click on a control whose centre a page reported as
    // "<label> place <name> X Y" (window coordinates), waited for.
    void click(const std::string& label, const std::string& name);

    std::filesystem::path root_;
    std::map<std::string, std::string> extra_env_;  // added to env()
    std::unique_ptr<Program> program_;
    std::string program_file_ = built_program();  // what start() ran last

  private:
    // Our windows stay for a run of the program: each is looked up once per process.
    mutable std::map<std::pair<pid_t, std::string>, std::string> windows_;
};

}  // namespace pelka::testing
