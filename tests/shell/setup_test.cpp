/*
 * Tests the shell's start-up wiring, window commands and start-request handling against a
 * recording shell, an in-memory autostart and a fake tray. The fixture points the app handle at
 * the shell and autostart and the services at the tray. Each test edits the shared config through
 * set_config before calling setup_app, since setup_app reads that config. Work that setup_app
 * defers is queued in shell.later and runs only when a test calls run_later_work, so checks before
 * and after that call see different windows and events.
 */
#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "core/app_slot.h"
#include "dictation/hotkey.h"
#include "platform/autostart.h"
#include "platform/fake/fake_desktop.h"
#include "recording_shell.h"
#include "shell/setup.h"
#include "shell/windows.h"

namespace pelka::shell {
namespace {

// Records every set_enabled argument in order, so a test can check both how often setup_app
// touched autostart and with which value; is_enabled reports the last recorded value and false
// before any call.
class MemoryAutostart : public platform::Autostart {
  public:
    Result<void> set_enabled(bool on) override {
        calls.push_back(on);
        return ok();
    }
    bool is_enabled() override { return !calls.empty() && calls.back(); }
    std::vector<bool> calls;
};

// The members are declared before app and services, so the pointers taken in the constructor refer
// to objects that already exist.
class SetupTest : public ::testing::Test {
  protected:
    SetupTest() {
        app.state = std::make_shared<PelkaState>();
        app.shell = &shell;
        app.autostart = &autostart;
        services.tray = &tray;
        services.tray_icon_path = "/run/pelka/icon.png";
    }
    // Writes straight into the shared config value that setup_app reads; the hotkey is always the
    // same, so the first test can compare the installed keys with parse_hotkey of that text.
    void set_config(bool onboarded, std::string token, bool autostart_on = true) {
        auto& c = app.state->config->value;
        c.onboarded = onboarded;
        c.auth_token = std::move(token);
        c.autostart = autostart_on;
        c.hotkey = "Ctrl+Alt+K";
    }

    testing::RecordingShell shell;
    MemoryAutostart autostart;
    platform::FakeTray tray;
    AppHandle app;
    ShellServices services;
};

TEST_F(SetupTest, FirstStartShowsOnboardingAndInstallsTheTray) {
    // Not onboarded, and the token is only blanks, which the next test shows counts as signed out.
    set_config(false, "   ");
    ASSERT_TRUE(setup_app(app, services));
    EXPECT_NE(app_handle(), nullptr);
    // The overlay warms up off-screen and stays shown only until the timer.
    EXPECT_EQ(
        std::vector<std::string>(shell.ops.begin(), shell.ops.begin() + 5),
        (std::vector<std::string>{"transparent overlay", "move -32000,-32000 overlay",
                                  "show overlay", "size 1x1 overlay", "size 360x108 overlay"}));
    EXPECT_TRUE(shell.visible("onboarding"));
    EXPECT_TRUE(shell.visible("overlay"));
    ASSERT_EQ(shell.later.size(), 1u);  // only the warm-up: no sign-in notice on the first run
    // The warm-up runs 80 ms later; running it hides the overlay and sends no event.
    EXPECT_EQ(shell.later[0].first, std::chrono::milliseconds(80));
    shell.run_later_work();
    EXPECT_FALSE(shell.visible("overlay"));
    EXPECT_TRUE(shell.events.empty());
    {
        // The installed hotkey is shared state, so it is read under its own mutex.
        std::lock_guard lk(HOTKEY_KEYS.mutex);
        EXPECT_EQ(HOTKEY_KEYS.value, parse_hotkey("Ctrl+Alt+K"));
    }
    // One call, with true, taken from config.autostart.
    EXPECT_EQ(autostart.calls, std::vector<bool>{true});

    auto menu = tray.installed();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->tooltip, "Pelka — mluv a piš");
    EXPECT_EQ(menu->icon_path, "/run/pelka/icon.png");
    // The tray menu holds exactly these three ids in this order, with their Czech labels.
    ASSERT_EQ(menu->items.size(), 3u);
    const std::pair<const char*, const char*> items[] = {
        {"open", "Otevřít Pelku"}, {"settings", "Nastavení…"}, {"quit", "Konec"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(menu->items[i].id, items[i].first);
        EXPECT_EQ(menu->items[i].label, items[i].second);
    }
}

TEST_F(SetupTest, SignedOutShowsTheMenuAfterTheNotice) {
    // Onboarded, but a token of spaces and a tab counts as signed out, so a second deferred job,
    // the sign-in notice, is queued after the warm-up.
    set_config(true, " \t ", false);
    ASSERT_TRUE(setup_app(app, services));
    // The menu appears only once the deferred notice has run.
    EXPECT_FALSE(shell.visible("menu"));
    ASSERT_EQ(shell.later.size(), 2u);
    EXPECT_EQ(shell.later[1].first, std::chrono::milliseconds(1800));
    shell.run_later_work();
    EXPECT_TRUE(shell.visible("menu"));
    EXPECT_FALSE(shell.visible("onboarding"));
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].first, "pelka://login-required");
    // autostart false in the config is passed on as a single false.
    EXPECT_EQ(autostart.calls, std::vector<bool>{false});
}

TEST_F(SetupTest, SignedInShowsNothing) {
    set_config(true, "tok");
    ASSERT_TRUE(setup_app(app, services));
    shell.run_later_work();
    // A signed-in start leaves every window hidden even after the deferred work.
    for (auto l : {"menu", "settings", "onboarding", "overlay"})
        EXPECT_FALSE(shell.visible(l)) << l;
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(SetupTest, AFailingTrayFailsTheSetup) {
    set_config(true, "tok");
    // When the tray cannot be installed, setup_app reports failure.
    tray.set_fail(true);
    EXPECT_FALSE(setup_app(app, services));
}

TEST_F(SetupTest, TrayMenuAndSecondStart) {
    set_config(true, "tok");
    ASSERT_TRUE(setup_app(app, services));
    shell.run_later_work();
    tray.click_item("open");
    EXPECT_TRUE(shell.visible("menu"));
    tray.click_item("settings");
    EXPECT_TRUE(shell.visible("settings"));
    // An unknown item id does nothing: exit_code stays unset.
    tray.click_item("unknown");
    EXPECT_FALSE(shell.exit_code);
    (void)shell.hide("menu");
    tray.click_icon();
    EXPECT_TRUE(shell.visible("menu"));
    (void)shell.hide("settings");
    // A plain second start shows settings, not the menu.
    on_second_instance(app, StartRequest::Plain);
    EXPECT_TRUE(shell.visible("settings"));
    tray.click_item("quit");
    // The quit item ends the app with exit code 0.
    EXPECT_EQ(shell.exit_code, 0);
}

// Only a single argument after the program name, matching exactly, picks a request; a different
// case, a trailing space, a second word, an embedded NUL, an empty list or the word in the
// program's own place all give Plain.
TEST(StartRequest, OnlyTheKnownWordsAlone) {
    using R = StartRequest;
    const std::pair<std::vector<std::string>, R> cases[] = {
        {{"pelka"}, R::Plain},
        {{}, R::Plain},
        {{"pelka", "--main"}, R::Main},
        {{"/usr/bin/pelka", "--settings"}, R::Settings},
        {{"pelka", "--quit"}, R::Quit},
        {{"pelka", "--ignored"}, R::Plain},
        {{"pelka", "--MAIN"}, R::Plain},
        {{"pelka", "--main "}, R::Plain},
        {{"pelka", "--main", "--quit"}, R::Plain},
        {{"pelka", std::string("--quit\0x", 8)}, R::Plain},
        // The word stands after the program's name, never in its place.
        {{"--quit"}, R::Plain},
    };
    for (const auto& [args, want] : cases) {
        std::string shown;
        // Brackets make trailing spaces and empty arguments visible in a failure message.
        for (const auto& a : args) shown += "[" + a + "]";
        EXPECT_EQ(start_request(args), want) << shown;
    }
}

TEST_F(SetupTest, WhatEachStartAsksFor) {
    set_config(true, "tok");
    ASSERT_TRUE(setup_app(app, services));
    shell.run_later_work();
    struct Case {
        StartRequest request;
        const char* shown;  // the window a second start shows, or none
        bool ends;
    };
    const Case cases[] = {
        {StartRequest::Plain, "settings", false},
        {StartRequest::Settings, "settings", false},
        {StartRequest::Main, "menu", false},
        {StartRequest::Quit, nullptr, true},
    };
    for (const auto& c : cases) {
        // Windows and the exit code are reset so each case starts from the same state.
        for (auto l : {"menu", "settings"}) (void)shell.hide(l);
        shell.exit_code.reset();
        on_second_instance(app, c.request);
        EXPECT_EQ(shell.visible("menu"), c.shown && std::string(c.shown) == "menu");
        EXPECT_EQ(shell.visible("settings"), c.shown && std::string(c.shown) == "settings");
        // Comparing the optional with 0 is false while it is unset, so only Quit may set it.
        EXPECT_EQ(shell.exit_code == 0, c.ends);
    }
    // The first start shows what it names; a plain one shows nothing.
    for (auto l : {"menu", "settings"}) (void)shell.hide(l);
    // Unlike a second start, a plain first start shows no window.
    on_first_start(app, StartRequest::Plain);
    EXPECT_FALSE(shell.visible("menu") || shell.visible("settings"));
    on_first_start(app, StartRequest::Main);
    EXPECT_TRUE(shell.visible("menu"));
    on_first_start(app, StartRequest::Settings);
    EXPECT_TRUE(shell.visible("settings"));
}

// Runs setup once with a tray host and once without; APPDATA points at a fresh temp dir each round
// so the log starts empty at Pelka/pelka-log.txt.
TEST_F(SetupTest, ADesktopWithoutATrayIsLoggedOnce) {
    for (bool host : {true, false}) {
        testing::TempDir tmp;
        testing::ScopedEnv appdata("APPDATA", tmp.path().c_str());
        testing::RecordingShell fresh_shell;
        app.shell = &fresh_shell;
        platform::FakeTray fresh_tray;
        fresh_tray.set_host(host);
        services.tray = &fresh_tray;
        set_config(true, "tok");
        ASSERT_TRUE(setup_app(app, services));
        const std::string log = testing::read_file(tmp / "Pelka/pelka-log.txt");
        size_t lines = 0;
        // Counts every occurrence of the no-tray line, resuming one byte past each hit.
        for (size_t at = log.find(kNoTrayHostLog); at != std::string::npos;
             at = log.find(kNoTrayHostLog, at + 1))
            ++lines;
        EXPECT_EQ(lines, host ? 0u : 1u) << log;
    }
}

TEST_F(SetupTest, PlaceOverlayOnTheMonitorUnderThePointer) {
    // The pointer at 2000,5 lies on the second monitor, which starts at x 1920 with scale 1.25;
    // the overlay is then 450 wide, and 1920 + (2560 − 450) / 2 gives the expected x of 2975.
    shell.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.25}};
    shell.primary = shell.monitor_list[0];
    shell.pointer = platform::Point{2000, 5};
    place_overlay(app);
    EXPECT_EQ(shell.ops, (std::vector<std::string>{"size 360x108 overlay", "move 2975,1247 overlay",
                                                   "size 360x108 overlay", "move 2975,1247 overlay",
                                                   "raise overlay"}));
    // No monitor at all: only the raise.
    shell.ops.clear();
    // With no monitors and no primary, nothing is sized or moved; only the raise remains.
    shell.monitor_list.clear();
    shell.primary.reset();
    place_overlay(app);
    EXPECT_EQ(shell.ops, std::vector<std::string>{"raise overlay"});
}

TEST_F(SetupTest, CloseHidesAndShowWindowIgnoresUnknownLabels) {
    (void)shell.show("menu");
    // Closing hides the window and reports the close as handled.
    EXPECT_TRUE(hide_on_close(app, "menu"));
    EXPECT_FALSE(shell.visible("menu"));
    shell.ops.clear();
    // An unknown label leads to no shell operation at all.
    show_window(app, "nope");
    EXPECT_TRUE(shell.ops.empty());
}

}  // namespace
}  // namespace pelka::shell
