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

void BM_KeyEventToStartRecording(benchmark::State& st) {
    platform::NullShell shell(true);
    platform::FakeForeground foreground;
    foreground.set_active(platform::WindowInfo{1, "Editor", 1, "/usr/bin/editor"});
    platform::Desktop desktop{&foreground, nullptr, nullptr, nullptr, nullptr};
    AppHandle app;
    app.state = std::make_shared<PelkaState>();
    app.state->config->value.auth_token = "token";
    app.shell = &shell;
    app.desktop = &desktop;
    auto [control_tx, control_rx] = make_channel<RecorderCommand>();
    app.state->control_tx = control_tx;

    std::atomic<bool> started{false};
    recording_tasks().dictation_session = [&](DictationStart) { started.store(true); };
    auto [hook_tx, hook_rx] = make_channel<bool>();
    HOTKEY_SENDER.set(hook_tx);
    hook_tx.reset();
    std::thread loop(hotkey_dispatch_loop, std::move(hook_rx),
                     [&]() -> std::optional<AppHandle> { return app; });
    rearm_hotkey("ctrl+shift+space");

    for (auto _ : st) {
        started = false;
        app.state->busy->store(false);
        keyboard_hook_proc(162, true);
        keyboard_hook_proc(160, true);
        auto t0 = std::chrono::steady_clock::now();
        keyboard_hook_proc(32, true);
        while (!started.load()) {
        }
        auto t1 = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        keyboard_hook_proc(32, false);
        keyboard_hook_proc(160, false);
        keyboard_hook_proc(162, false);
        while (control_rx.try_recv()) {
        }
    }
    st.SetLabel("target < 1 ms");
    // The controller thread waits on the process-wide hook channel for the rest of
    // the run; it is left detached.
    loop.detach();
}
BENCHMARK(BM_KeyEventToStartRecording)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
