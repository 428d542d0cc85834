// The desktop services against a real X11 session, PulseAudio and a GTK target
// application.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "dictation/audio_thread.h"
#include "dictation/hotkey.h"
#include "dictation/insertion.h"
#include "dictation/mic_check.h"
#include "dictation/recording_control.h"
#include "platform/audio_input.h"
#include "platform/foreground.h"
#include "platform/keyboard.h"
#include "platform/linux/desktop_linux.h"
#include "recording_fixture.h"
#include "target_support.h"

namespace pelka {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One GTK loop, one Linux desktop and one target application for the whole run.
struct Session {
    testing::GtkLoopThread gtk;
    platform::LinuxDesktop linux_desktop{
        [this](std::function<void()> fn) { gtk.run_on_ui(std::move(fn)); }};
    platform::Desktop& desktop = *linux_desktop.desktop();
};

// A plain window of this process that takes the focus.
GtkWidget* show_other_window() {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Other");
    gtk_widget_show_all(w);
    gtk_window_present(GTK_WINDOW(w));
    return w;
}

Session& session() {
    static Session* s = new Session();  // lives to the end of the process
    return *s;
}

class Desktop : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the test desktop";
        session();
    }
    platform::Desktop& desktop() { return session().desktop; }

    // Waits until the target's window is the active one.
    std::optional<platform::WindowInfo> wait_active(pid_t pid) {
        for (int i = 0; i < 300; ++i) {
            auto w = desktop().foreground->active_window();
            if (w && w->pid == pid) return w;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return std::nullopt;
    }
};

TEST_F(Desktop, ForegroundIsTheTargetWindow) {
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    auto w = wait_active(target.pid());
    ASSERT_TRUE(w);
    EXPECT_NE(w->id, 0u);
    EXPECT_EQ(w->title, "Pelka Target");
    EXPECT_EQ(std::filesystem::path(w->exe_path).filename(), "pelka_target_app");
}

// The hook channel is process-wide and set once.
Receiver<bool>& hook_reports() {
    static Receiver<bool> rx = [] {
        auto [tx, rx] = make_channel<bool>();
        HOTKEY_SENDER.set(std::move(tx));
        return std::move(rx);
    }();
    return rx;
}

// The desktop's key source feeds the key handler from the first test that needs it on.
void ensure_hooked() {
    hook_reports();
    static bool hooked = false;
    if (!hooked) install_keyboard_hook(*session().desktop.keyboard);
    hooked = true;
}

std::vector<bool> reports_within(milliseconds t) {
    std::vector<bool> out;
    auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto v = hook_reports().recv_for(milliseconds(20))) out.push_back(*v);
    }
    return out;
}

TEST_F(Desktop, KeysFromXdotoolReachTheController) {
    ensure_hooked();
    rearm_hotkey("ctrl+shift+space");
    (void)reports_within(milliseconds(50));

    // The controller, in hold mode, turning the reports into take commands.
    testing::AppFixture fx;
    fx.desktop = desktop();
    auto [tx, rx] = make_channel<bool>();
    recording_tasks().dictation_session = [](DictationStart) {};
    std::thread loop(hotkey_dispatch_loop, std::move(rx),
                     [&]() -> std::optional<AppHandle> { return fx.app(); });
    std::thread relay([&, tx = std::move(tx)] {
        for (bool v : reports_within(milliseconds(1500))) tx.send(v);
    });
    ASSERT_EQ(testing::run_program({"xdotool", "keydown", "ctrl+shift+space"}), 0);
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_EQ(
        testing::run_program({"xdotool", "keyup", "space", "keyup", "shift", "keyup", "ctrl"}), 0);
    relay.join();
    loop.join();
    recording_tasks() = {};
    std::vector<std::string> cmds;
    while (auto c = fx.control_rx.try_recv())
        cmds.push_back(std::holds_alternative<RecorderStart>(*c)  ? "start"
                       : std::holds_alternative<RecorderStop>(*c) ? "stop"
                                                                  : "other");
    EXPECT_EQ(cmds, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(Desktop, AHeldKeyReportsOnceDespiteAutoRepeat) {
    ensure_hooked();
    rearm_hotkey("F8");
    (void)reports_within(milliseconds(50));
    ASSERT_EQ(testing::run_program({"xdotool", "keydown", "F8"}), 0);
    std::this_thread::sleep_for(milliseconds(1200));  // past the server's repeat delay
    ASSERT_EQ(testing::run_program({"xdotool", "keyup", "F8"}), 0);
    EXPECT_EQ(reports_within(milliseconds(300)), (std::vector<bool>{true, false}));
}

TEST_F(Desktop, OwnChordsDoNotReachTheHotkey) {
    ensure_hooked();
    rearm_hotkey("ctrl+c");
    (void)reports_within(milliseconds(50));
    ASSERT_TRUE(desktop().keys->ctrl_chord('c'));
    EXPECT_EQ(reports_within(milliseconds(300)), std::vector<bool>{});
    // The same chord from another client does reach it.
    ASSERT_EQ(testing::run_program({"xdotool", "key", "ctrl+c"}), 0);
    EXPECT_EQ(reports_within(milliseconds(300)), (std::vector<bool>{true, false}));
    rearm_hotkey("F8");
}

TEST_F(Desktop, PasteLandsCzechTextInTheTargetAndKeepsItsFocus) {
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    auto w = wait_active(target.pid());
    ASSERT_TRUE(w);
    // Another window takes the focus; the paste brings the target back first.
    GtkWidget* other = nullptr;
    session().gtk.run_and_wait([&] { other = show_other_window(); });
    for (int i = 0; i < 300; ++i) {
        auto now = desktop().foreground->active_window();
        if (now && now->id != w->id) break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy";
    ASSERT_TRUE(paste_text(desktop(), w->id, text));
    auto line = target.wait_line("ENTRY ", seconds(5));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "ENTRY 1 " + text);
    auto after = desktop().foreground->active_window();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, w->id);
    EXPECT_EQ(desktop().clipboard->text(), text);
    session().gtk.run_and_wait([&] { gtk_widget_destroy(other); });
}

// The chord uses the key that carries "v" in the layout of the moment: under
// Dvorak that is the key printed "." on a US keyboard.
TEST_F(Desktop, PasteFollowsALayoutChange) {
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    auto w = wait_active(target.pid());
    ASSERT_TRUE(w);
    ASSERT_TRUE(paste_text(desktop(), w->id, "před"));  // the chord keys are read now
    ASSERT_TRUE(target.wait_line("ENTRY ", seconds(5)));
    target.send("CLEAR");
    ASSERT_TRUE(target.wait_line("CLEARED", seconds(5)));

    ASSERT_EQ(testing::run_program({"setxkbmap", "-layout", "us", "-variant", "dvorak"}), 0);
    struct Restore {
        ~Restore() { (void)testing::run_program({"setxkbmap", "-layout", "us"}); }
    } restore;
    std::this_thread::sleep_for(milliseconds(200));  // the mapping change reaches clients
    ASSERT_TRUE(paste_text(desktop(), w->id, "po změně rozložení"));
    auto line = target.wait_line("ENTRY ", seconds(5));
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "ENTRY 1 po změně rozložení");
}

TEST_F(Desktop, CopyAnswersTheSelectedText) {
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    auto w = wait_active(target.pid());
    ASSERT_TRUE(w);
    target.send("SELECT  označený text č. 5 ");
    ASSERT_TRUE(target.wait_line("SELECTED", seconds(5)));
    EXPECT_EQ(copy_selection_task(desktop(), w->id), " označený text č. 5 ");
}

// Terminals are told apart by their window class.
TEST_F(Desktop, WindowClassNamesTheTargetAndXterm) {
    testing::TargetApp target;
    ASSERT_TRUE(target.ok());
    auto w = wait_active(target.pid());
    ASSERT_TRUE(w);
    auto cls = desktop().foreground->window_class(w->id);
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->instance, "pelka_target_app");
    EXPECT_EQ(chord_target_kind(desktop(), w->id), TerminalKind::None);

    testing::XtermTarget xterm;
    ASSERT_TRUE(xterm.ok());
    auto x = wait_active(xterm.pid());
    ASSERT_TRUE(x);
    cls = desktop().foreground->window_class(x->id);
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->instance, "xterm");
    EXPECT_EQ(cls->class_name, "XTerm");
    EXPECT_EQ(chord_target_kind(desktop(), std::nullopt), TerminalKind::Primary);
    EXPECT_EQ(desktop().foreground->window_class(0x7fffffff), std::nullopt);  // no such window
}

// xterm pastes PRIMARY on Shift+Insert: the text arrives as UTF-8 bytes, with no
// ^V (0x16) before it, and the target gets the focus back first.
TEST_F(Desktop, PasteLandsInXterm) {
    testing::XtermTarget xterm;
    ASSERT_TRUE(xterm.ok());
    auto x = wait_active(xterm.pid());
    ASSERT_TRUE(x);
    GtkWidget* other = nullptr;
    session().gtk.run_and_wait([&] { other = show_other_window(); });
    for (int i = 0; i < 300; ++i) {
        auto now = desktop().foreground->active_window();
        if (now && now->id != x->id) break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    const std::string text = "echo 'Příliš žluťoučký kůň'";
    ASSERT_TRUE(paste_text(desktop(), x->id, text));
    EXPECT_TRUE(xterm.receives(text, seconds(10))) << xterm.received();
    EXPECT_EQ(xterm.received(), text);
    EXPECT_EQ(desktop().clipboard->text(), text);
    EXPECT_EQ(desktop().clipboard->primary_text(), text);
    session().gtk.run_and_wait([&] { gtk_widget_destroy(other); });
}

// What the user selected in xterm is PRIMARY: it is read as it stands, and no key
// reaches the terminal (Ctrl+C there would interrupt its program).
TEST_F(Desktop, CopyInXtermReadsTheSelectionAndSendsNoKey) {
    testing::XtermTarget xterm("ls -la ~/Dokumenty");
    ASSERT_TRUE(xterm.ok());
    auto x = wait_active(xterm.pid());
    ASSERT_TRUE(x);
    const std::string win = std::to_string(x->id);
    // A drag over the first line, as a user selects.
    ASSERT_EQ(testing::run_program({"xdotool", "mousemove", "--window", win, "1", "6", "mousedown",
                                    "1", "mousemove", "--window", win, "400", "6", "mouseup", "1"}),
              0);
    std::optional<std::string> copied;
    for (int i = 0; i < 100 && !copied; ++i) {
        copied = copy_selection_task(desktop(), x->id);
        if (!copied) std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(copied);
    EXPECT_EQ(text::trim(*copied), "ls -la ~/Dokumenty");
    // A key of our own would have arrived before this one (xterm takes keys
    // from XTest, not from sent events).
    ASSERT_EQ(testing::run_program({"xdotool", "type", "z"}), 0);
    ASSERT_TRUE(xterm.receives("z", seconds(10)));
    EXPECT_EQ(xterm.received(), "z");
}

// The microphone: the pipe source of the test desktop.
TEST_F(Desktop, DefaultMicrophoneIsThePipeSource) {
    auto names = list_input_device_names(*desktop().audio);
    EXPECT_FALSE(names.empty());
    auto dev = find_input_device(*desktop().audio, "");
    ASSERT_TRUE(dev);
    auto q = query_input_format(*desktop().audio, *dev);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->format.sample_rate, 16000u);
    EXPECT_EQ(q->format.channels, 1u);
    EXPECT_EQ(q->format.sample_format, SampleFormat::I16);
}

TEST_F(Desktop, ToneIsCapturedWithItsRateAndLevel) {
    auto format = std::make_shared<Guarded<CaptureFormat>>();
    auto [ctl_tx, ctl_rx] = make_channel<RecorderCommand>();
    auto [ready_tx, ready_rx] = make_channel<AudioReady>();
    AudioThreadEnv env;
    env.audio = desktop().audio;
    std::thread audio(recording_thread, env, "", format, std::move(ctl_rx), std::move(ready_tx));
    ASSERT_TRUE(ready_rx.recv_for(seconds(5)));
    auto [stx, srx] = make_channel<SampleBlock>();
    auto [atx, arx] = make_channel<bool>();
    ctl_tx.send(RecorderStart{std::move(stx), std::move(atx)});
    ASSERT_EQ(arx.recv_for(seconds(5)), true);
    {
        std::lock_guard lk(format->mutex);
        EXPECT_EQ(format->value.sample_rate, 16000u);
    }
    testing::MicFeed mic;
    ASSERT_TRUE(mic.ok());
    mic.tone(440, 0.5, milliseconds(600));
    std::this_thread::sleep_for(milliseconds(150));
    ctl_tx.send(RecorderStop{});
    std::vector<int16_t> got;
    while (auto b = srx.recv_for(seconds(5))) got.insert(got.end(), b->begin(), b->end());
    ctl_tx.reset();
    audio.join();
    // 600 ms at 16 kHz, give or take a fragment at either end.
    EXPECT_GT(got.size(), 8000u);
    EXPECT_LE(got.size(), 9600u + 640u);
    int peak = 0;
    double sum = 0;
    for (int16_t s : got) {
        peak = std::max(peak, std::abs(int{s}));
        sum += double(s) * s;
    }
    EXPECT_NEAR(peak, 16384, 400);
    EXPECT_NEAR(std::sqrt(sum / got.size()), 16384 / std::sqrt(2.0), 800);
}

TEST_F(Desktop, MicCheckWithoutAWriterReportsNoSamples) {
    std::string r = mic_check_task(*desktop().audio, "", MicCheckTimings{milliseconds(400)});
    EXPECT_NE(r.find("Konfigurace: 16000 Hz · 1 kanál(ů) · I16\n"), std::string::npos) << r;
    EXPECT_NE(r.find("📊 Za 2 s: 0 vzorků · špička 0.000\n❌ ŽÁDNÉ vzorky nedorazily"),
              std::string::npos)
        << r;
}

TEST_F(Desktop, MicCheckHearsATone) {
    testing::MicFeed mic;
    ASSERT_TRUE(mic.ok());
    std::thread feed([&] { mic.tone(300, 0.25, milliseconds(900)); });
    std::string r = mic_check_task(*desktop().audio, "", MicCheckTimings{milliseconds(600)});
    feed.join();
    EXPECT_NE(r.find("✅ Mikrofon SNÍMÁ správně!"), std::string::npos) << r;
}

}  // namespace
}  // namespace pelka
