/*
 * Tests the hotkey path in layers. parse_key_name and parse_hotkey turn text into slots of
 * virtual-key numbers. keyboard_hook_proc matches key events against the armed slots and reports
 * press and release on the process-wide HOTKEY_SENDER channel. hotkey_dispatch_loop turns such
 * reports into recorder commands on the fixture's control channel. The fixtures share global state
 * (HOTKEY_SENDER, HOTKEY_DOWN, recording_tasks(), SESSION_COUNTER), so they rearm or reset it
 * around each test.
 */
#include "dictation/hotkey.h"

#include <gtest/gtest.h>

#include <thread>

#include "dictation/recording_control.h"
#include "recording_fixture.h"

namespace pelka {
namespace {

using Slots = std::vector<KeySlot>;

// Modifier slots hold both left and right codes, so either side fills them. Names are trimmed and
// case-insensitive. Function keys accept a leading zero or a plus, "f" alone is the letter, and
// out-of-range or overflowing numbers give nothing.
TEST(ParseKeyName, Vocabulary) {
    struct Case {
        const char* name;
        std::optional<KeySlot> slot;
    } cases[] = {
        {"a", KeySlot{65}},
        {"Z", KeySlot{90}},
        {"7", KeySlot{55}},
        {" Ctrl ", KeySlot{162, 163}},
        {"control", KeySlot{162, 163}},
        {"ALT", KeySlot{164, 165}},
        {"shift", KeySlot{160, 161}},
        {"super", KeySlot{91, 92}},
        // The pages show it as Super, but a stored hotkey naming it Win keeps working.
        {"Win", KeySlot{91, 92}},
        {"fn", KeySlot{255}},
        {"space", KeySlot{32}},
        {"numpadenter", KeySlot{13}},
        {"numpad9", KeySlot{105}},
        {"f1", KeySlot{112}},
        {"F24", KeySlot{135}},
        {"f08", KeySlot{119}},
        {"f+8", KeySlot{119}},
        {"\u00a0f8\u3000", KeySlot{119}},  // Unicode spaces are trimmed too
        {"f0", std::nullopt},
        {"f25", std::nullopt},
        {"foo", std::nullopt},
        {"f", KeySlot{70}},
        {"f-1", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"f99999999999", std::nullopt},
        {"é", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_name(c.name), c.slot) << "'" << c.name << "'";
}

// Empty parts from a doubled plus are skipped. Unknown names are dropped without failing the rest.
// A repeated modifier gives two slots.
TEST(ParseHotkey, SplitsAtPlusAndDropsUnknownNames) {
    EXPECT_EQ(parse_hotkey("ctrl+shift+space"), (Slots{{162, 163}, {160, 161}, {32}}));
    EXPECT_EQ(parse_hotkey("F8"), (Slots{{119}}));
    EXPECT_EQ(parse_hotkey(" Ctrl + A "), (Slots{{162, 163}, {65}}));
    EXPECT_EQ(parse_hotkey("ctrl++a"), (Slots{{162, 163}, {65}}));
    EXPECT_EQ(parse_hotkey("ctrl+control"), (Slots{{162, 163}, {162, 163}}));
    EXPECT_EQ(parse_hotkey("foo+bar"), Slots{});
    EXPECT_EQ(parse_hotkey(""), Slots{});
}

// The key handler reports on the process-wide hook channel.
class KeyHandler : public ::testing::Test {
  protected:
    // The sender is installed in HOTKEY_SENDER once, and the receiver is kept in a static for
    // every later test of the fixture.
    static Receiver<bool>& reports() {
        static Receiver<bool> rx = [] {
            auto [tx, rx] = make_channel<bool>();
            HOTKEY_SENDER.set(std::move(tx));
            return std::move(rx);
        }();
        return rx;
    }
    void SetUp() override {
        reports();
        rearm_hotkey("ctrl+shift+space");
        // Rearming clears held keys and draining discards reports left by an earlier test, so each
        // test starts clean.
        drain();
    }
    std::vector<bool> drain() {
        std::vector<bool> out;
        while (auto v = reports().try_recv()) out.push_back(*v);
        return out;
    }
    void press(uint32_t vk) { keyboard_hook_proc(vk, true); }
    void release(uint32_t vk) { keyboard_hook_proc(vk, false); }
};

// The report comes only when the last slot fills: 162 and 161 cover ctrl and shift, then 32
// completes it. Repeats and extra keys add nothing. The first release of an armed key ends the
// combination with one false, and later releases report nothing.
TEST_F(KeyHandler, WholeCombinationReportsOnceAndAnyReleaseEndsIt) {
    press(162);  // left ctrl
    press(161);  // right shift
    EXPECT_EQ(drain(), std::vector<bool>{});
    press(32);
    EXPECT_EQ(drain(), std::vector<bool>{true});
    for (int i = 0; i < 5; ++i) press(32);  // auto-repeat
    press(65);                              // an extra key changes nothing
    release(65);
    EXPECT_EQ(drain(), std::vector<bool>{});
    release(161);
    EXPECT_EQ(drain(), std::vector<bool>{false});
    release(161);  // duplicate and out-of-order releases are harmless
    release(32);
    release(32);
    release(162);
    EXPECT_EQ(drain(), std::vector<bool>{});
}

// Both slots are ctrl, so a single right-Ctrl press (163) fills both.
TEST_F(KeyHandler, EitherSideSatisfiesAModifierSlot) {
    rearm_hotkey("ctrl+control");
    press(163);
    EXPECT_EQ(drain(), std::vector<bool>{true});
    release(163);
    EXPECT_EQ(drain(), std::vector<bool>{false});
}

// Every name is unknown, so no slots are armed and nothing can complete.
TEST_F(KeyHandler, UnknownNamesArmNothing) {
    rearm_hotkey("foo+bar");
    for (uint32_t vk : {32u, 119u, 162u, 65u}) press(vk);
    EXPECT_EQ(drain(), std::vector<bool>{});
}

// rearm_hotkey clears HOTKEY_DOWN and the held keys, so releasing keys pressed earlier reports
// nothing. Only a fresh full press reports again.
TEST_F(KeyHandler, RearmForgetsHeldKeys) {
    press(162);
    press(160);
    press(32);
    EXPECT_EQ(drain(), std::vector<bool>{true});
    rearm_hotkey("ctrl+shift+space");
    EXPECT_FALSE(HOTKEY_DOWN.load());
    release(32);
    release(162);
    release(160);
    EXPECT_EQ(drain(), std::vector<bool>{});
    // The next full press and release report again.
    press(162), press(160), press(32), release(32);
    EXPECT_EQ(drain(), (std::vector<bool>{true, false}));
}

// arm_hotkey replaces only the slots. The F8 already held still counts, so the next event
// completes the combination.
TEST_F(KeyHandler, SetupArmingKeepsHeldKeys) {
    press(119);
    arm_hotkey("F8");  // the setup step: slots only
    press(162);        // any event recomputes the combination
    EXPECT_EQ(drain(), std::vector<bool>{true});
    release(119);
    release(162);
    EXPECT_EQ(drain(), std::vector<bool>{false});
}

// drain reads without waiting, so the fake keyboard's events must already have passed through the
// installed hook.
TEST_F(KeyHandler, KeyboardSourceFeedsTheHandler) {
    platform::FakeKeyboard keyboard;
    install_keyboard_hook(keyboard);
    rearm_hotkey("F8");
    keyboard.press(119);
    keyboard.release(119);
    EXPECT_EQ(drain(), (std::vector<bool>{true, false}));
}

// The controller, driven through its own channel.
class Controller : public ::testing::Test {
  protected:
    testing::AppFixture fx;
    Sender<bool> events;
    std::thread loop;
    // While false, the app getter returns nothing and the loop drops events.
    std::atomic<bool> app_ready{true};
    Receiver<DictationStart> started;

    // The session hook forwards each start to `started`, and overlay_watch is cleared. The
    // dispatch loop then runs on its own thread, reading `events`.
    void SetUp() override {
        auto [stx, srx] = make_channel<DictationStart>();
        started = std::move(srx);
        recording_tasks().dictation_session = [stx](DictationStart s) { stx.send(std::move(s)); };
        recording_tasks().overlay_watch = nullptr;
        auto [tx, rx] = make_channel<bool>();
        events = std::move(tx);
        loop =
            std::thread(hotkey_dispatch_loop, std::move(rx), [this]() -> std::optional<AppHandle> {
                if (!app_ready) return std::nullopt;
                return fx.app();
            });
    }
    // Dropping the sender ends the channel, so the loop returns and join completes. The tasks are
    // then reset for the next test.
    void TearDown() override {
        events.reset();
        loop.join();
        recording_tasks() = {};
    }
    void mode(const char* m) { fx.state->config->value.hotkey_mode = m; }
    // Collects commands until none arrives within 50 ms. This also gives the loop thread time to
    // act.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        while (auto c = fx.control_rx.recv_for(std::chrono::milliseconds(50))) {
            if (std::holds_alternative<RecorderStart>(*c)) out.push_back("start");
            if (std::holds_alternative<RecorderStop>(*c)) out.push_back("stop");
            if (std::holds_alternative<RecorderSelectDevice>(*c)) out.push_back("select");
        }
        return out;
    }
};

// Release stops the take, but busy is cleared by hand because no audio thread ends it.
TEST_F(Controller, HoldModeStartsOnPressAndStopsOnRelease) {
    mode("hold");
    events.send(true);
    EXPECT_EQ(commands(), std::vector<std::string>{"start"});
    EXPECT_TRUE(fx.state->busy->load());
    events.send(true);  // a press while busy is ignored
    EXPECT_EQ(commands(), std::vector<std::string>{});
    events.send(false);
    EXPECT_EQ(commands(), std::vector<std::string>{"stop"});
    fx.state->busy->store(false);
    events.send(false);  // release when idle: nothing to stop
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

// In toggle mode the release is ignored. The second press stops the take and starts no new
// session, so `started` holds exactly one item.
TEST_F(Controller, ToggleModeStartsThenStopsOnTheNextPress) {
    mode("toggle");
    events.send(true);
    events.send(false);
    EXPECT_EQ(commands(), std::vector<std::string>{"start"});
    events.send(true);  // busy: the press stops the take, no new dictation
    events.send(false);
    EXPECT_EQ(commands(), std::vector<std::string>{"stop"});
    EXPECT_EQ(started.try_recv().has_value(), true);
    EXPECT_EQ(started.try_recv().has_value(), false);
}

// The mode comparison is case-sensitive, so "Toggle" falls back to hold behaviour.
TEST_F(Controller, ModeSpelledDifferentlyBehavesAsHold) {
    mode("Toggle");
    events.send(true);
    events.send(false);
    EXPECT_EQ(commands(), (std::vector<std::string>{"start", "stop"}));
}

// Reports arriving while no app is available are discarded, not queued.
TEST_F(Controller, EventsBeforeSetupAreDropped) {
    app_ready = false;
    events.send(true);
    EXPECT_EQ(commands(), std::vector<std::string>{});
    app_ready = true;
    EXPECT_EQ(commands(), std::vector<std::string>{});  // not replayed
    EXPECT_FALSE(fx.state->busy->load());
}

// The active window from fx.foreground becomes the session's target. The start also raises
// SESSION_COUNTER by one, shows the overlay and emits the recording state.
TEST_F(Controller, StartHandsTheSessionItsTakeAndTarget) {
    fx.foreground.set_active(platform::WindowInfo{42, "Editor", 7, "/usr/bin/editor"});
    mode("hold");
    uint64_t before = SESSION_COUNTER.load();
    events.send(true);
    auto cmds = commands();
    ASSERT_EQ(cmds, std::vector<std::string>{"start"});
    auto s = started.recv_for(std::chrono::seconds(2));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->target);
    EXPECT_EQ(s->target->id, 42u);
    EXPECT_EQ(s->config.auth_token, "token");
    EXPECT_EQ(SESSION_COUNTER.load(), before + 1);
    EXPECT_EQ(fx.shell.window_ops(), std::vector<std::string>{"show overlay"});
    EXPECT_EQ(fx.shell.events(),
              (std::vector<platform::EmittedEvent>{{"pelka://state", "\"recording\""}}));
}

// A token that is blank once trimmed stops everything before the foreground is read. The menu
// window is raised with a login-required event.
TEST_F(Controller, NoTokenAsksForSignInAndStartsNothing) {
    fx.state->config->value.auth_token = " \t ";
    mode("hold");
    uint64_t before = SESSION_COUNTER.load();
    events.send(true);
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_FALSE(fx.state->busy->load());
    EXPECT_EQ(SESSION_COUNTER.load(), before);
    EXPECT_EQ(fx.foreground.reads(), 0);
    EXPECT_EQ(fx.shell.events(),
              (std::vector<platform::EmittedEvent>{{"pelka://login-required", "null"}}));
    EXPECT_EQ(fx.shell.window_ops(),
              (std::vector<std::string>{"unminimize menu", "show menu", "focus menu"}));
}

// The order is recorded through an overridden active_window and place_overlay hook.
TEST(RecordingControl, ForegroundIsReadBeforeTheOverlayIsShown) {
    testing::AppFixture fx;
    std::vector<std::string> order;
    struct OrderedForeground : platform::FakeForeground {
        std::vector<std::string>* order;
        std::optional<platform::WindowInfo> active_window() override {
            order->push_back("foreground");
            return std::nullopt;
        }
    } fg;
    fg.order = &order;
    fx.desktop.foreground = &fg;
    fx.hooks.place_overlay = [&] { order.push_back("place overlay"); };
    recording_tasks().dictation_session = [](DictationStart) {};
    start_recording(fx.app());
    recording_tasks() = {};
    EXPECT_EQ(order, (std::vector<std::string>{"foreground", "place overlay"}));
}

// With no dictation_session set, start_recording still sends RecorderStart and sets busy. Once the
// take's senders are dropped, busy must clear.
TEST(RecordingControl, WithoutASessionTheTakeIsDrainedAndBusyCleared) {
    testing::AppFixture fx;
    recording_tasks() = {};
    start_recording(fx.app());
    auto cmd = fx.control_rx.recv_for(std::chrono::seconds(2));
    ASSERT_TRUE(cmd);
    auto* start = std::get_if<RecorderStart>(&*cmd);
    ASSERT_TRUE(start);
    EXPECT_TRUE(fx.state->busy->load());
    start->ack.send(true);
    start->samples.send(SampleBlock{1, 2, 3});
    *cmd = RecorderStop{};  // the audio thread ends the take: both senders dropped
    // Polls for up to about two seconds, since busy is cleared after start_recording has returned.
    for (int i = 0; i < 2000 && fx.state->busy->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(fx.state->busy->load());
}

}  // namespace
}  // namespace pelka
