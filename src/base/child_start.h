// What a child process starts with. posix_spawn hands the spawning thread's
// signal mask and ignored signals on to the child; a child started from a
// thread that holds SIGTERM back could then never be ended by it. An exec (the
// program relaunching itself) keeps both too.
//
// Thread safety: one object per spawn; any thread.
#pragma once

#include <spawn.h>

namespace pelka {

// Spawn attributes for a clean start: an empty signal mask and every signal at
// its default action.
class CleanSpawnAttributes {
  public:
    CleanSpawnAttributes();
    ~CleanSpawnAttributes();
    CleanSpawnAttributes(const CleanSpawnAttributes&) = delete;
    CleanSpawnAttributes& operator=(const CleanSpawnAttributes&) = delete;

    // For posix_spawn; null when the attributes could not be made (the
    // spawn then fails rather than start a child that cannot be ended).
    const posix_spawnattr_t* get() const { return ok_ ? &attr_ : nullptr; }

  private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

// Replaces the process image with the program at `path` (argv as execv takes
// it) starting clean, as a spawned child does: every signal at its default
// action and an empty signal mask. Returns only when the exec failed, with its
// errno; the dispositions are then the defaults.
int exec_clean(const char* path, char* const argv[]);

}  // namespace pelka
