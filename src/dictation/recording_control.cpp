#include "dictation/recording_control.h"

#include <thread>

#include "core/events.h"
#include "base/text.h"
#include "platform/desktop.h"
#include "platform/shell.h"

namespace pelka {

std::atomic<uint64_t> SESSION_COUNTER{0};

RecordingTasks& recording_tasks() {
    static RecordingTasks tasks;
    return tasks;
}

CaptureFormat capture_format_after_ack(const PelkaState& state) {
    std::lock_guard lk(state.capture_format->mutex);
    return state.capture_format->value;
}

namespace {

// Unminimize, show and focus a window by its label; every failure is ignored.
// (The shell's own show_window does the same; this keeps the dictation library
// free of the shell's.)
void show_labelled_window(const AppHandle& app, std::string_view label) {
    if (!app.shell || !app.shell->has_window(label)) return;
    (void)app.shell->unminimize(label);
    (void)app.shell->show(label);
    (void)app.shell->focus(label);
}

// Stands in for the dictation session while none is installed: the take runs
// until it is stopped, its samples are dropped and the busy flag is cleared.
void drain_take(DictationStart start) {
    std::thread([start = std::move(start)]() mutable {
        (void)start.ack.recv();
        while (start.samples.recv()) {
        }
        start.app.state->busy->store(false);
    }).detach();
}

}  // namespace

void start_recording(const AppHandle& app) {
    PelkaState& state = *app.state;
    if (state.busy->exchange(true)) return;

    Config config;
    {
        std::lock_guard lk(state.config->mutex);
        config = state.config->value;
    }
    if (text::trim(config.auth_token).empty()) {
        state.busy->store(false);
        (void)emit_signal(app, "pelka://login-required");
        show_labelled_window(app, "menu");
        return;
    }
    SESSION_COUNTER.fetch_add(1);

    // The paste target is read before the overlay appears: on X11, mapping a
    // window can change what the window manager reports as active.
    std::optional<platform::WindowInfo> target;
    if (app.desktop && app.desktop->foreground) target = app.desktop->foreground->active_window();

    if (app.shell && app.shell->has_window("overlay")) {
        (void)app.shell->show("overlay");
        if (app.hooks && app.hooks->place_overlay) app.hooks->place_overlay();
    }
    (void)emit_status(app, "pelka://state", "recording");
    const RecordingTasks& tasks = recording_tasks();
    if (tasks.overlay_watch) tasks.overlay_watch(app, SESSION_COUNTER.load());

    auto [samples_tx, samples_rx] = make_channel<SampleBlock>();
    auto [ack_tx, ack_rx] = make_channel<bool>();
    (void)state.control_tx.send(RecorderStart{std::move(samples_tx), std::move(ack_tx)});

    DictationStart start{app, std::move(ack_rx), std::move(config), std::move(samples_rx),
                         std::move(target)};
    if (tasks.dictation_session)
        tasks.dictation_session(std::move(start));
    else
        drain_take(std::move(start));
}

void stop_recording(const AppHandle& app) {
    PelkaState& state = *app.state;
    if (state.busy->load()) (void)state.control_tx.send(RecorderStop{});
}

}  // namespace pelka
