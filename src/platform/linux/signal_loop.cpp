/*
 * Keeps one process-wide stop state shared by GLib's Unix signal sources and the listener
 * registration. catch_stop_signals adds the SIGINT and SIGTERM sources once. on_signal either
 * calls the current handler or marks the stop pending, and on_stop_signal replays a pending stop
 * through an idle callback. run_until_stop_signal uses these to quit its own main loop.
 */
#include "platform/linux/signal_loop.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

namespace pelka::platform {
namespace {

// caught keeps the signal sources from being added twice; pending holds a stop that arrived while
// no handler was set.
struct StopState {
    bool caught = false;
    bool pending = false;
    std::function<void()> handler;
};

StopState& stop_state() {
    static StopState s;
    return s;
}

gboolean on_signal(gpointer) {
    auto& s = stop_state();
    if (s.handler) {
        auto handler = s.handler;  // the handler may replace itself
        handler();
    } else {
        s.pending = true;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_stop_signals() {
    auto& s = stop_state();
    if (s.caught) return;
    s.caught = true;
    sigset_t none;
    sigemptyset(&none);
    // The whole mask is cleared, not only these two signals, so children started later inherit no
    // blocked signal.
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    g_unix_signal_add(SIGINT, on_signal, nullptr);
    g_unix_signal_add(SIGTERM, on_signal, nullptr);
}

void on_stop_signal(std::function<void()> on_stop) {
    catch_stop_signals();
    auto& s = stop_state();
    s.handler = std::move(on_stop);
    if (s.handler && s.pending) {
        s.pending = false;
        // The handler is deferred to an idle callback, so it runs at the loop's next turn rather
        // than inside this call; if it is cleared before then, the stop is marked pending again.
        g_idle_add(
            [](gpointer) -> gboolean {
                auto& st = stop_state();
                if (st.handler) {
                    auto handler = st.handler;
                    handler();
                } else {
                    st.pending = true;
                }
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
}

int run_until_stop_signal() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    on_stop_signal([loop] { g_main_loop_quit(loop); });
    g_main_loop_run(loop);
    on_stop_signal(nullptr);
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace pelka::platform
