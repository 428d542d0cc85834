/*
 * Supports desktop tests that run the real program as a child process, look at what it reports and
 * act on its X windows the way a user would. The fixture makes a temporary root, writes page.js
 * (the page-error reporter followed by the test's script) and starts a Program whose environment
 * points PELKA_TEST_SCRIPT and PELKA_TEST_OUT into that root. Reports rereads the whole out.txt on
 * every query, so waiting means polling through wait_until every kPollStep. X queries and clicks
 * go through xdotool, xprop and xwininfo run by sh, whose trimmed output is compared as exact
 * text.
 */
#include "desktop_run.h"

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "test_hooks.h"

// Every test here drives the program through its test hooks; a build without
// them would only look as if the pages did nothing.
#if !PELKA_TEST_HOOKS
#error "the desktop tests need the program's test hooks: configure with -DPELKA_TEST_HOOKS=ON"
#endif

// The test's own environment, which Program copies into the child's, minus the variables it
// overrides.
extern char** environ;

namespace pelka::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing or unreadable file reads as "", so queries made before the program writes anything see
// no lines.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks `pred` once more after the deadline, so a condition met during the last sleep still
// counts and a zero limit still evaluates it once.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(kPollStep);
    }
    return pred();
}

// Runs `cmd` through the shell and reads only its stdout (callers send stderr to /dev/null); ""
// when the shell cannot start. Trimming trailing newlines and spaces lets results be compared with
// exact strings such as xprop's one-line output.
std::string sh(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string built_program() {
    return PELKA_BUILT_PROGRAM;
}

// ---------------------------------------------------------------------------
// Program

Program::Program(const std::string& program, const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args) {
    // Keeps each inherited variable unless `env` has its name (the text before the first '='),
    // then appends the overrides; with env {"XDG_RUNTIME_DIR": "/tmp/r/run"} the inherited
    // XDG_RUNTIME_DIR is dropped and the new one added.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) vars.push_back(kv);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers point into `vars` and `words`, which stay alive until posix_spawn has
    // returned.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // posix_spawn takes `program` as a path, with no PATH search; on failure pid_ stays -1, so
    // started() is false.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        pid_ = -1;
}

// SIGTERM first; exit_code waits up to 5s and reaps the child, and only a child still alive then
// gets SIGKILL and a blocking waitpid.
Program::~Program() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (exit_code(5s)) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// A non-blocking waitpid that has not reaped the child counts as still running. Once reaped, the
// code is kept: exit(3) gives 3, and an end by SIGTERM (15) gives 143.
bool Program::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;  // reaped: never signal that id again
    ended_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Polls running(), which does the reaping; after that pid_ is -1 but ended_ keeps started() true,
// so later calls return the stored code at once.
std::optional<int> Program::exit_code(std::chrono::milliseconds limit) {
    if (!started()) return std::nullopt;
    if (!wait_until([&] { return !running(); }, limit)) return std::nullopt;
    return code_;
}

// ---------------------------------------------------------------------------
// config.json

void write_config(const fs::path& file, const TestConfig& c) {
    // Builds the JSON as text, so string values are inserted as they are and must not contain
    // quotes or backslashes.
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::ofstream out(file);
    out << "{\n  \"hotkey\": \"" << c.hotkey << "\",\n  \"language\": \"cs\",\n"
        << "  \"cleanup\": false,\n"
        << "  \"soniox_key\": \"" << c.soniox_key << "\",\n  \"anthropic_key\": \"\",\n"
        << "  \"asr\": \"" << c.asr << "\",\n"
        << "  \"auto_learn\": " << flag(c.auto_learn) << ",\n"
        << "  \"autostart\": " << flag(c.autostart) << ",\n"
        << "  \"onboarded\": " << flag(c.onboarded) << ",\n  \"interaction_sounds\": false,\n"
        << "  \"auth_token\": \"" << c.auth_token << "\",\n"
        << "  \"auth_email\": \"" << c.auth_email << "\",\n";
    // The optional fields may end with a comma because hotkey_mode always comes last.
    if (!c.backend_url.empty()) out << "  \"backend_url\": \"" << c.backend_url << "\",\n";
    if (!c.device_id.empty()) out << "  \"device_id\": \"" << c.device_id << "\",\n";
    out << "  \"hotkey_mode\": \"hold\"\n}\n";
}

// A parse error and a config that config_from_value rejects both give a default Config.
Config read_config(const fs::path& file) {
    auto value = json::parse(read_file(file));
    if (!value.ok()) return {};
    auto cfg = config_from_value(*value);
    return cfg.ok() ? *cfg : Config{};
}

// ---------------------------------------------------------------------------
// Reports

std::vector<std::string> Reports::lines() const {
    // Reads the file afresh on each call, so every query sees lines the program appended since.
    std::ifstream in(file_);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool Reports::has(const std::string& line) const {
    return count(line) > 0;
}

// Counts only whole lines equal to `line`, not lines that contain it.
size_t Reports::count(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
}

// `from` lets a test ignore lines written before an action: take size() first, then wait with
// comes(line, that size).
bool Reports::comes(const std::string& line, size_t from, std::chrono::milliseconds limit) const {
    return wait_until(
        [&] {
            auto all = lines();
            for (size_t i = from; i < all.size(); ++i)
                if (all[i] == line) return true;
            return false;
        },
        limit);
}

// Keeps the last line that starts with `prefix` (rfind at position 0) and returns what follows it:
// prefix "settings place save " with line "settings place save 120 40" gives "120 40".
std::optional<std::string> Reports::latest(const std::string& prefix) const {
    std::optional<std::string> found;
    for (const auto& l : lines())
        if (l.rfind(prefix, 0) == 0) found = l.substr(prefix.size());
    return found;
}

// The predicate stores each lookup in `found`; a timeout gives "", which looks the same as a line
// equal to `prefix` alone.
std::string Reports::wait_latest(const std::string& prefix, std::chrono::milliseconds limit) const {
    std::optional<std::string> found;
    wait_until([&] { return (found = latest(prefix)).has_value(); }, limit);
    return found.value_or("");
}

bool Reports::becomes(const std::string& prefix, const std::string& value,
                      std::chrono::milliseconds limit) const {
    // With no matching line `latest` is empty and never equals `value`.
    return wait_until([&] { return latest(prefix) == value; }, limit);
}

// ---------------------------------------------------------------------------
// X windows

std::string window_of(const std::string& label, pid_t pid) {
    // Lists pelka-class window ids, limited to one process when `pid` is given, and returns the
    // first whose WM_WINDOW_ROLE, as xprop prints it, is exactly `label`.
    const std::string by_pid = pid > 0 ? " --pid " + std::to_string(pid) : "";
    std::istringstream ids(sh("xdotool search" + by_pid + " --class pelka 2>/dev/null"));
    for (std::string id; ids >> id;) {
        if (sh("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null") ==
            "WM_WINDOW_ROLE(STRING) = \"" + label + "\"")
            return id;
    }
    return {};
}

// An empty id is not mapped, and no command runs for it.
bool mapped(const std::string& window) {
    return !window.empty() &&
           sh("xwininfo -id " + window + " 2>/dev/null | grep 'Map State'").find("IsViewable") !=
               std::string::npos;
}

std::string prop(const std::string& window, const std::string& name) {
    return sh("xprop -id " + window + " " + name);
}

// Keeps only the digits of the Width and Height lines and joins them with "x": "Width: 400" and
// "Height: 300" give "400x300".
std::string size_of(const std::string& window) {
    return sh("xwininfo -id " + window +
              " | grep -E 'Width|Height' | tr -dc '0-9\\n' | paste -sd x");
}

std::optional<std::pair<int, int>> point(const std::string& text) {
    int x = 0, y = 0;
    char rest = 0;
    // `%c` catches anything after the two numbers, even a trailing space, which makes three
    // conversions and a rejection; "120 40" gives (120, 40), while "120" and "120 40 x" give
    // nothing.
    if (std::sscanf(text.c_str(), "%d %d%c", &x, &y, &rest) != 2) return std::nullopt;
    return std::make_pair(x, y);
}

// `--window` makes x and y relative to the window, then button 1 is clicked; true only when
// xdotool exits with 0.
bool click_in(const std::string& window, int x, int y) {
    return !window.empty() &&
           run_program({"xdotool", "mousemove", "--window", window, std::to_string(x),
                        std::to_string(y), "click", "1"}) == 0;
}

// Polls for the whole default patience; `head -1` keeps the first id when several windows carry
// the title.
std::string tray_icon() {
    std::string icon;
    wait_until([&] {
        icon = sh("xdotool search --onlyvisible --name 'Pelka — mluv a piš' | head -1");
        return !icon.empty();
    });
    return icon;
}

// Clicks 5 px inside the icon's top-left corner, taken from the X= and Y= lines, then waits until
// some visible pelka-class window has the popup-menu window type.
bool open_tray_menu(const std::string& icon) {
    const auto geo = sh("xdotool getwindowgeometry --shell " + icon);
    const auto x = geo.find("X="), y = geo.find("Y=");
    if (icon.empty() || x == std::string::npos || y == std::string::npos) return false;
    sh("xdotool mousemove " + std::to_string(std::stoi(geo.substr(x + 2)) + 5) + " " +
       std::to_string(std::stoi(geo.substr(y + 2)) + 5) + " click 1");
    return wait_until([] {
        return sh("xdotool search --onlyvisible --class pelka | xargs -r -n1 xprop "
                  "_NET_WM_WINDOW_TYPE -id")
                   .find("_NET_WM_WINDOW_TYPE_POPUP_MENU") != std::string::npos;
    });
}

// ---------------------------------------------------------------------------
// Dictation

bool target_is_active(const TargetApp& target) {
    // atoi turns empty output (no active window) into 0, which matches no started target.
    return std::atoi(sh("xdotool getactivewindow getwindowpid 2>/dev/null").c_str()) ==
           target.pid();
}

// The key goes down before the tone and up after it, so the tone plays while the key is held; a
// failed ASSERT returns early from here.
void dictate(std::chrono::milliseconds length, const std::string& key) {
    MicFeed mic;
    ASSERT_TRUE(mic.ok()) << "cannot open $PELKA_TEST_MIC_FIFO";
    ASSERT_EQ(run_program({"xdotool", "keydown", key}), 0);
    mic.tone(300, 0.3, length);
    ASSERT_EQ(run_program({"xdotool", "keyup", key}), 0);
}

// Each wait for an ENTRY line lasts up to 500ms, so the whole call may run that much past `limit`.
// substr(8) skips "ENTRY ", a one-character focus field and a space: "ENTRY 1 hello" gives
// "hello".
bool entry_becomes(TargetApp& target, const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // "ENTRY <focus> <text>"
        auto line = target.wait_line("ENTRY ", 500ms);
        if (line && line->size() >= 8 && line->substr(8) == text) return true;
    }
    return false;
}

// Goes before every test's page script: reports every error a page logs or leaves
// uncaught, "<window> page-error <text>", and a test fails on any.
const char* const kReportPageErrors = R"JS((function () {
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  var logError = console.error;
  console.error = function () {
    rep('page-error ' + Array.prototype.join.call(arguments, ' '));
    return logError.apply(console, arguments);
  };
  window.addEventListener('error', function (e) { rep('page-error ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { rep('page-error ' + e.reason); });
})();
)JS";

// ---------------------------------------------------------------------------
// The fixture

void DesktopTest::SetUp() {
    // run/ is made 0700 because it serves as the program's XDG_RUNTIME_DIR. page.js starts out as
    // the error reporter alone, so tests that set no script still report page errors.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/desktop-session";
    char tmpl[] = "/tmp/pelka-desktop-test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(data_dir());
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    set_page_script("");
}

// Page errors are checked while the program still runs; resetting program_ then ends it before the
// root is removed, with removal errors ignored.
void DesktopTest::TearDown() {
    EXPECT_EQ(page_errors(), "") << "an error in a page's console";
    program_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::map<std::string, std::string> DesktopTest::env() const {
    std::map<std::string, std::string> vars = {{"APPDATA", (root_ / "appdata").string()},
                                               {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                               {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                               {"PELKA_TEST_SCRIPT", (root_ / "page.js").string()},
                                               {"PELKA_TEST_OUT", out_file().string()}};
    // Assigned after the defaults, so extra_env_ can also replace them.
    for (const auto& [k, v] : extra_env_) vars[k] = v;
    return vars;
}

void DesktopTest::set_page_script(const std::string& script) const {
    // Overwrites page.js each time, with the error reporter always first.
    std::ofstream(root_ / "page.js") << kReportPageErrors << script;
}

void DesktopTest::start(const std::string& program) {
    program_file_ = program;
    // The new Program is spawned before the previous one is destroyed and terminated, so both run
    // for a moment.
    program_ = std::make_unique<Program>(program, env());
    ASSERT_TRUE(program_->started()) << program;
}

void DesktopTest::second_start(const std::vector<std::string>& args) {
    // Runs in the same environment and must end with 0 within kPatience; if it is still alive, its
    // destructor ends it.
    Program second(program_file_, env(), args);
    ASSERT_TRUE(second.started());
    ASSERT_EQ(second.exit_code(), 0);
}

std::string DesktopTest::report() const {
    return read_file(out_file()) + "--- log:\n" + read_file(data_dir() / "pelka-log.txt");
}

std::string DesktopTest::page_errors() const {
    std::string errors;
    // The spaces around "page-error" match only the "<window> page-error <text>" form.
    for (const auto& l : lines())
        if (l.find(" page-error ") != std::string::npos) errors += l + "\n";
    return errors;
}

// Without a running program, searches all pelka windows and caches nothing.
std::string DesktopTest::window(const std::string& label) const {
    const pid_t pid = program_ ? program_->pid() : 0;
    if (pid <= 0) return window_of(label);
    // A restart in place keeps the process but makes new windows.
    auto& id = windows_[{pid, label}];
    if (id.empty() || sh("xprop -id " + id + " WM_WINDOW_ROLE 2>/dev/null") !=
                          "WM_WINDOW_ROLE(STRING) = \"" + label + "\"")
        id = window_of(label, pid);
    return id;
}

void DesktopTest::click(const std::string& label, const std::string& name) {
    std::optional<std::pair<int, int>> at;
    const std::string prefix = label + " place " + name + " ";
    // `at` is set inside the predicate, so only a place line whose rest parses as two numbers ends
    // the wait.
    ASSERT_TRUE(wait_until([&] {
        auto text = latest(prefix);
        return text && (at = point(*text)).has_value();
    })) << "no place of "
        << name << "\n"
        << report();
    const std::string id = window(label);
    ASSERT_TRUE(mapped(id)) << label << " is not shown";
    ASSERT_TRUE(click_in(id, at->first, at->second));
}

}  // namespace pelka::testing
