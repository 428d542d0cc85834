// From a key event of the hotkey to the start of the dictation session, through the
// key handler, the hook channel, the controller thread and start_recording
// (target: under 1 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dictation/hotkey.h"
#include "dictation/recording_control.h"
#include "platform/desktop.h"
#include "platform/fake/fake_foreground.h"
#include "platform/fake/null_shell.h"
#include "platform/shell.h"

namespace {

using namespace pelka;

// The hook channel and the controller thread are process-wide and live for the
// whole run, while the benchmark library calls the function more than once: the
// rig is made once and never freed, so the controller never sees a dead frame.
struct Rig {
    platform::NullShell shell{true};
    platform::FakeForeground foreground;
    platform::Desktop desktop{&foreground, nullptr, nullptr, nullptr, nullptr};
    AppHandle app;
    Receiver<RecorderCommand> control_rx;
    std::atomic<bool> started{false};

    Rig() {
        foreground.set_active(platform::WindowInfo{1, "Editor", 1, "/usr/bin/editor"});
        app.state = std::make_shared<PelkaState>();
        app.state->config->value.auth_token = "token";
        app.shell = &shell;
        app.desktop = &desktop;
        auto [control_tx, rx] = make_channel<RecorderCommand>();
        app.state->control_tx = control_tx;
        control_rx = std::move(rx);
        recording_tasks().dictation_session = [this](DictationStart) { started.store(true); };
        auto [hook_tx, hook_rx] = make_channel<bool>();
        HOTKEY_SENDER.set(hook_tx);
        hook_tx.reset();
        std::thread(hotkey_dispatch_loop, std::move(hook_rx), [this]() -> std::optional<AppHandle> {
            return app;
        }).detach();
        rearm_hotkey("ctrl+shift+space");
    }
};

void BM_KeyEventToStartRecording(benchmark::State& st) {
    static Rig* rig = new Rig;
    for (auto _ : st) {
        rig->started = false;
        rig->app.state->busy->store(false);
        keyboard_hook_proc(162, true);
        keyboard_hook_proc(160, true);
        auto t0 = std::chrono::steady_clock::now();
        keyboard_hook_proc(32, true);
        while (!rig->started.load()) {
        }
        auto t1 = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        keyboard_hook_proc(32, false);
        keyboard_hook_proc(160, false);
        keyboard_hook_proc(162, false);
        while (rig->control_rx.try_recv()) {
        }
    }
    st.SetLabel("target < 1 ms");
}
BENCHMARK(BM_KeyEventToStartRecording)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
