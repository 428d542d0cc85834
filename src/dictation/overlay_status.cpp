/*
 * Shows errors on the overlay and keeps it on top during a dictation. Both parts compare
 * SESSION_COUNTER with the session they started in, so a newer dictation keeps the overlay.
 */
#include "dictation/overlay_status.h"

#include <thread>

#include "core/events.h"
#include "dictation/dictation_timings.h"
#include "dictation/recording_control.h"
#include "platform/shell.h"

namespace pelka {

void hide_overlay(const AppHandle& app) {
    if (app.shell && app.shell->has_window("overlay")) (void)app.shell->hide("overlay");
}

// The session is read before the wait. The overlay is hidden only if no dictation began during the
// saved_show or error_show pause.
void show_error(const AppHandle& app, std::string_view code) {
    const uint64_t session = SESSION_COUNTER.load();
    (void)emit_status(app, "pelka://state", "error");
    (void)emit_status(app, "pelka://error", std::string(code));
    const DictationTimings& t = dictation_timings();
    std::this_thread::sleep_for(code == "saved" ? t.saved_show : t.error_show);
    if (SESSION_COUNTER.load() == session) hide_overlay(app);
}

namespace {

// Runs on the UI thread and schedules itself again after overlay_raise. The chain ends at the
// first tick that finds busy cleared or the session moved on. app.shell is used unchecked because
// overlay_watch refuses a null shell.
void watch_tick(AppHandle app, uint64_t session) {
    if (!app.state->busy->load() || SESSION_COUNTER.load() != session) return;
    if (app.shell->has_window("overlay")) {
        auto visible = app.shell->is_visible("overlay");
        // A failed question counts as visible: better raised once too often.
        if (!visible.ok() || *visible) (void)app.shell->raise_without_focus("overlay");
    }
    // The shell pointer is taken first because the call below moves app into the lambda.
    platform::Shell* shell = app.shell;
    shell->run_on_ui_later(dictation_timings().overlay_raise,
                           [app = std::move(app), session] { watch_tick(app, session); });
}

}  // namespace

void overlay_watch(const AppHandle& app, uint64_t session) {
    if (!app.shell) return;
    app.shell->run_on_ui([app, session] { watch_tick(app, session); });
}

}  // namespace pelka
