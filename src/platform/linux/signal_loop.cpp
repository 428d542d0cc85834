#include "platform/linux/signal_loop.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

namespace pelka::platform {
namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

gboolean on_stop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

}  // namespace

void hold_stop_signals() {
    sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int run_until_stop_signal() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    guint int_source = g_unix_signal_add(SIGINT, on_stop, loop);
    guint term_source = g_unix_signal_add(SIGTERM, on_stop, loop);
    // The handlers are in place: a stop request held back during start-up is
    // delivered now and ends the loop at its first turn.
    sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    g_main_loop_run(loop);
    g_source_remove(int_source);
    g_source_remove(term_source);
    g_main_loop_unref(loop);
    return 0;
}

}  // namespace pelka::platform
