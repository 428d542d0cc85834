#include "base/child_start.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pelka {

CleanSpawnAttributes::CleanSpawnAttributes() {
    if (posix_spawnattr_init(&attr_) != 0) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    if (!ok_) posix_spawnattr_destroy(&attr_);
}

CleanSpawnAttributes::~CleanSpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
}

int exec_clean(const char* path, char* const argv[]) {
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    // Handlers go with the old image anyway; what an exec would keep is an
    // ignored signal (SIGPIPE, which GLib ignores) and the calling thread's mask.
    // SIGKILL, SIGSTOP and the C library's own signals refuse the change.
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &fresh, nullptr);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv(path, argv);
    return errno;
}

}  // namespace pelka
