#include "base/child_start.h"

#include <signal.h>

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

}  // namespace pelka
