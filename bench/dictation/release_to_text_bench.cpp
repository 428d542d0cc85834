// From the hotkey's release to the dictated text in the target application's
// entry, through the batch road with a stand-in recogniser that answers at once
// (5-second take at 48 kHz). Target: under 60 ms at the 95th percentile, most of
// it the paste's own pause before the chord. Run inside scripts/desktop-session.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "dictation/dictation_session.h"
#include "dictation/recording_control.h"
#include "http_standin.h"
#include "platform/fake/fake_shell.h"
#include "platform/foreground.h"
#include "platform/linux/desktop_linux.h"
#include "recognition/settings.h"
#include "target_support.h"

namespace {

using namespace pelka;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr int kRounds = 30;

// The audio thread's part: each take is 5 s of a tone, delivered at once, and
// ends at Stop.
void serve_takes(Receiver<RecorderCommand> rx) {
    std::vector<int16_t> take(5 * kRate);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220.0 * i / kRate));
    std::optional<Sender<SampleBlock>> open;
    while (auto cmd = rx.recv()) {
        if (auto* s = std::get_if<RecorderStart>(&*cmd)) {
            (void)s->ack.send(true);
            for (size_t i = 0; i < take.size(); i += 480)
                (void)s->samples.send(SampleBlock(take.begin() + i, take.begin() + i + 480));
            open = s->samples;
        } else if (std::holds_alternative<RecorderStop>(*cmd)) {
            open.reset();
        }
    }
}

void BM_ReleaseToTextInTarget(benchmark::State& st) {
    if (!std::getenv("DISPLAY")) {
        st.SkipWithError("needs the test desktop (scripts/desktop-session)");
        return;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("pelka-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("APPDATA", dir.c_str(), 1);

    standin::HttpStandin recogniser;
    recogniser.always("POST", "/openai/v1/audio/transcriptions",
                      standin::Reply{200, R"({"text":"Dobrý den, tady je diktát."})"});
    RecognitionSettings rs = default_recognition_settings();
    rs.endpoints.groq_base = recogniser.base_url();
    set_recognition_settings(rs);

    testing::GtkLoopThread gtk;
    platform::LinuxDesktop linux_desktop(
        [&](std::function<void()> fn) { gtk.run_on_ui(std::move(fn)); });
    testing::TargetApp target;
    if (!target.ok()) {
        st.SkipWithError("the target application did not start");
        return;
    }
    platform::Desktop& desktop = *linux_desktop.desktop();
    std::optional<platform::WindowInfo> w;
    for (int i = 0; i < 300 && !(w && w->pid == target.pid()); ++i) {
        w = desktop.foreground->active_window();
        std::this_thread::sleep_for(10ms);
    }
    if (!w || w->pid != target.pid()) {
        st.SkipWithError("the target window did not become active");
        return;
    }

    auto [control_tx, control_rx] = make_channel<RecorderCommand>();
    std::thread audio(serve_takes, std::move(control_rx));
    platform::FakeShell shell;
    auto state = std::make_shared<PelkaState>();
    state->control_tx = control_tx;
    state->history_path = dir / "history.json";
    state->capture_format->value = CaptureFormat{1, kRate, SampleFormat::F32};
    Config& cfg = state->config->value;
    cfg.auth_token = "tok";
    cfg.groq_key = "gk";
    cfg.asr = "batch";
    cfg.cleanup = false;
    cfg.auto_learn = false;
    AppHandle app;
    app.state = state;
    app.shell = &shell;
    app.desktop = &desktop;
    install_dictation_session();

    std::vector<double> ms;
    for (auto _ : st) {
        target.send("CLEAR");
        if (!target.wait_line("CLEARED", 5s)) {
            st.SkipWithError("the target did not clear its entry");
            break;
        }
        start_recording(app);
        std::this_thread::sleep_for(100ms);  // the take is in the channel
        auto t0 = std::chrono::steady_clock::now();
        stop_recording(app);
        auto line = target.wait_line("ENTRY ", 10s);
        auto t1 = std::chrono::steady_clock::now();
        if (!line) {
            st.SkipWithError("the text did not arrive");
            break;
        }
        const double secs = std::chrono::duration<double>(t1 - t0).count();
        st.SetIterationTime(secs);
        ms.push_back(secs * 1000);
        for (int i = 0; i < 500 && state->busy->load(); ++i) std::this_thread::sleep_for(2ms);
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        st.counters["p50_ms"] = ms[ms.size() / 2];
        st.counters["p95_ms"] = ms[std::min(ms.size() - 1, (ms.size() * 95 + 99) / 100 - 1)];
        st.counters["max_ms"] = ms.back();
    }
    st.SetLabel("target: p95 < 60 ms");
    state->control_tx.reset();
    control_tx.reset();
    audio.join();
    recording_tasks() = RecordingTasks{};
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ReleaseToTextInTarget)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRounds);

}  // namespace

BENCHMARK_MAIN();
