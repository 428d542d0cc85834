// The real `pelka` on the test desktop (scripts/desktop-session): its windows,
// the page bridge, close-to-hide, the second start, the overlay's focus rule and
// the tray. Pages are driven through the program's test hook (PELKA_TEST_SCRIPT
// and PELKA_TEST_OUT), which injects a script into every page and collects its
// reports, one line per report: "<window> <text>".
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop_fixture.h"

namespace {

using namespace pelka_desktop;

TEST_F(PelkaDesktop, FourHiddenWindowsWithTheirSizesAndHints) {
    write_config(true, "signed-in");
    // Once the hidden state is checked, a second start shows the settings, whose
    // page shows the other windows, so that their size hints can be read.
    start(R"({"settings": [
        ["show-onboarding", "plugin:window|show", {"label": "onboarding"}, "shown"],
        ["show-menu", "plugin:window|show", {"label": "menu"}, "shown"]
    ]})");
    std::this_thread::sleep_for(kAfterWarmUp);
    struct Row {
        const char* label;
        const char* title;
        const char* size;
        const char* hints;  // a line of WM_NORMAL_HINTS that must be there once shown
    };
    const Row rows[] = {
        {"overlay", nullptr, "360x108", nullptr},
        {"settings", "Pelka — Nastavení", "760x600", "program specified minimum size: 500 by 420"},
        {"onboarding", "Vítej ve Pelce", "640x760", "program specified maximum size: 640 by 760"},
        {"menu", "Pelka", "860x600", "program specified minimum size: 560 by 440"},
    };
    for (const auto& r : rows) {
        std::string id = window(r.label);
        ASSERT_FALSE(id.empty()) << r.label;
        EXPECT_FALSE(mapped(id)) << r.label;
        EXPECT_EQ(size_of(id), r.size) << r.label;
        if (r.title) {
            EXPECT_NE(prop(id, "_NET_WM_NAME").find(std::string("\"") + r.title + "\""),
                      std::string::npos)
                << r.label;
        }
    }
    // The overlay never accepts the focus and has no decorations.
    std::string overlay = window("overlay");
    EXPECT_NE(prop(overlay, "WM_HINTS").find("accepts input or input focus: False"),
              std::string::npos);
    EXPECT_NE(prop(overlay, "_MOTIF_WM_HINTS"), "_MOTIF_WM_HINTS:  not found.");
    ASSERT_NO_FATAL_FAILURE(second_start());

    for (const auto& r : rows) {
        if (!r.hints) continue;
        std::string id = window(r.label);
        ASSERT_TRUE(wait_until([&] { return mapped(id); })) << r.label;
        EXPECT_NE(prop(id, "WM_NORMAL_HINTS").find(r.hints), std::string::npos)
            << r.label << ": " << prop(id, "WM_NORMAL_HINTS");
    }
}

TEST_F(PelkaDesktop, CommandsAndTheirErrorTextsFromAPage) {
    write_config(true, "signed-in");
    start(R"({"probe": "settings", "settings": [
        ["version", "plugin:app|version", {}],
        ["close", "close_settings", {"unused": [1, 2]}],
        ["unknown", "no_such_command", {}],
        ["case", "Open_settings", {}],
        ["missing", "open_legal", {}],
        ["doc", "open_legal", {"doc": "EULA"}],
        ["refused", "plugin:window|set_size", {"width": 10, "height": 10}],
        ["allowed", "plugin:window|show", {"label": "menu"}]
    ]})");
    const std::pair<std::string, std::string> expected[] = {
        {"settings version", "settings version ok \"0.6.6\""},
        {"settings close", "settings close ok null"},
        {"settings unknown", "settings unknown err string Command no_such_command not found"},
        {"settings case", "settings case err string Command Open_settings not found"},
        {"settings missing",
         "settings missing err string invalid args `doc` for command `open_legal`: command "
         "open_legal missing required key doc"},
        {"settings doc", "settings doc err string neznámý dokument"},
        {"settings refused",
         "settings refused err string plugin:window|set_size not allowed: no permission of this "
         "page grants it"},
        {"settings allowed", "settings allowed ok null"},
    };
    for (const auto& [prefix, line] : expected) EXPECT_EQ(line_starting(prefix + " "), line);
    // Our scheme answers an unknown path as not found and serves the pages;
    // a navigation outside it is refused.
    EXPECT_EQ(line_starting("settings probe missing"), "settings probe missing 404");
    EXPECT_EQ(line_starting("settings probe index"), "settings probe index true");
    EXPECT_EQ(line_starting("settings probe still"),
              "settings probe still pelka-app://localhost/settings.html");
    // The refused call changed nothing; the allowed one showed the window.
    std::string settings = window("settings");
    EXPECT_EQ(size_of(settings), "760x600");
    EXPECT_TRUE(wait_until([&] { return mapped(window("menu")); }));
}

TEST_F(PelkaDesktop, EventsReachHiddenPagesAndTheSignInNoticeShowsTheMenu) {
    write_config(true, "  ");
    start();
    for (const char* label : {"overlay", "settings", "onboarding"}) {
        EXPECT_EQ(line_starting(std::string(label) + " event "),
                  std::string(label) + " event pelka://login-required null hidden");
    }
    EXPECT_TRUE(wait_until([&] { return mapped(window("menu")); }));
    EXPECT_FALSE(mapped(window("settings")));
}

TEST_F(PelkaDesktop, FirstRunShowsOnboardingOnly) {
    write_config(false, "");
    start();
    EXPECT_TRUE(wait_until([&] { return mapped(window("onboarding")); }));
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_FALSE(mapped(window("menu")));
    EXPECT_FALSE(mapped(window("overlay")));
}

TEST_F(PelkaDesktop, SecondStartShowsSettingsAndCloseOnlyHides) {
    write_config(true, "signed-in");
    start();
    ASSERT_NO_FATAL_FAILURE(second_start({"--ignored"}));
    std::string settings = window("settings");
    ASSERT_TRUE(wait_until([&] { return mapped(settings); }));
    ASSERT_TRUE(wait_until([&] { return active_window() == settings; })) << active_window();
    sh("xdotool key --clearmodifiers alt+F4");
    EXPECT_TRUE(wait_until([&] { return !mapped(settings); }));
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_TRUE(program_->running()) << "closing a window must not end the program";
    // Shown again: the same page, not reloaded.
    ASSERT_NO_FATAL_FAILURE(second_start());
    EXPECT_TRUE(wait_until([&] { return mapped(settings); }));
    EXPECT_EQ(count("settings loaded object 0.6.6"), 1u);
}

TEST_F(PelkaDesktop, RelaunchStartsTheProgramAgain) {
    write_config(true, "signed-in");
    std::string once = "restart-" + root_.filename().string();
    start(R"({"settings": [["restart", "plugin:process|restart", {}, 300, ")" + once + R"("]]})");
    // The same process image again: every page loads a second time.
    ASSERT_TRUE(wait_until([&] { return count("settings loaded object 0.6.6") == 2u; }))
        << report();
    EXPECT_TRUE(wait_until([&] { return count("menu loaded object 0.6.6") == 2u; }));
    EXPECT_TRUE(program_->running());
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_FALSE(mapped(window("settings")));
}

TEST_F(PelkaDesktop, TheOverlayNeverTakesTheFocus) {
    write_config(true, "signed-in");
    fs::path target = fs::path(PELKA_BINARY_DIR) / "tools" / "focus-target" / "pelka_focus_target";
    Program focus_target(target.string(), {}, {"pelka-focus-target"});
    ASSERT_TRUE(focus_target.started());
    std::string target_id;
    ASSERT_TRUE(wait_until([&] {
        target_id = sh("xdotool search --onlyvisible --name pelka-focus-target | head -1");
        return !target_id.empty();
    }));
    // The overlay page shows its window a moment after the program started.
    start(R"({"overlay": [["show", "plugin:window|show", {}, 1500]]})");
    sh("xdotool windowactivate " + target_id);
    ASSERT_TRUE(wait_until([&] { return active_window() == target_id; }));
    EXPECT_EQ(line_starting("overlay show "), "overlay show ok null");
    std::string overlay = window("overlay");
    ASSERT_TRUE(wait_until([&] { return mapped(overlay); }));
    std::this_thread::sleep_for(kAfterWarmUp);
    EXPECT_EQ(active_window(), target_id);
    auto state = prop(overlay, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
}

TEST_F(PelkaDesktop, TrayIconSitsInTheTrayAndKonecEndsWithZero) {
    Program tray("/usr/bin/trayer", {},
                 {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                  "--heighttype", "pixel", "--height", "24"});
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(wait_until([] { return !sh("xdotool search --class trayer").empty(); }));
    write_config(true, "signed-in");
    start();
    const std::string icon = tray_icon();
    ASSERT_FALSE(icon.empty());
    // Embedded: the icon's window lies inside the tray's window tree.
    EXPECT_TRUE(inside(icon, "trayer"));
    ASSERT_TRUE(open_tray_menu(icon));
    sh("xdotool key Up Return");  // the last item, "Konec"
    EXPECT_TRUE(ends_with(0));
}

}  // namespace

namespace {

// The processes below `root` (its children, theirs, ...).
std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        for (pid_t c : children[p]) {
            out.push_back(c);
            todo.push_back(c);
        }
    }
    return out;
}

std::string status_line(pid_t pid, const std::string& field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(field + ":", 0) == 0) return line;
    return {};
}

}  // namespace

TEST_F(PelkaDesktop, NoProcessOfTheProgramHoldsTheStopSignalsBack) {
    write_config(true, "signed-in");
    start();
    const uint64_t stop_bits = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    const pid_t pid = program_->pid();
    auto procs = descendants(pid);
    ASSERT_FALSE(procs.empty()) << "the web processes are the program's children";
    procs.push_back(pid);
    for (pid_t p : procs) {
        const std::string blocked = status_line(p, "SigBlk");
        if (blocked.empty()) continue;  // ended meanwhile
        EXPECT_EQ(std::stoull(blocked.substr(7), nullptr, 16) & stop_bits, 0u)
            << sh("cat /proc/" + std::to_string(p) + "/comm") << ": " << blocked;
    }
    // And the program still ends on SIGTERM.
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(ends_with(0));
}

namespace {

// The descriptors the process holds open, as the paths they lead to.
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link;
        auto target = fs::read_symlink(e.path(), link);
        if (!link) out.push_back(target.string());
    }
    return out;
}

}  // namespace

TEST_F(PelkaDesktop, TheReportFileIsNeverALinkAndIsTheUsersAlone) {
    write_config(true, "signed-in");
    // A link where the reports go: the program must not write through it.
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "";
    fs::create_symlink(victim, out_file());
    DesktopTest::start();  // no page can report
    // The file is opened before the windows are made.
    ASSERT_TRUE(
        wait_until([&] { return !pelka::testing::window_of("menu", program_->pid()).empty(); }));
    for (const auto& f : open_files(program_->pid())) EXPECT_NE(f, victim.string());
    ::kill(program_->pid(), SIGTERM);
    EXPECT_TRUE(ends_with(0));
    EXPECT_EQ(fs::file_size(victim), 0u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out_file())));

    // Where nothing is, the file is made for the user alone, whatever the umask.
    fs::remove(out_file());
    const mode_t umask_before = ::umask(022);
    start();
    ::umask(umask_before);
    ASSERT_TRUE(line_comes("native setup-done")) << report();
    EXPECT_EQ(fs::status(out_file()).permissions() & fs::perms::all, fs::perms(0600));
}
