// One running copy per user: the first start becomes the primary and listens;
// a later start hands its arguments to the primary and ends.
// Linux: a lock file and a Unix socket (mode 0600) in $XDG_RUNTIME_DIR.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace pelka::platform {

enum class InstanceRole { Primary, Secondary };

class SingleInstance {
  public:
    virtual ~SingleInstance() = default;
    // Primary: `on_second_start` is later called (on a thread of the
    // implementation) with the arguments of each further start. Secondary: the
    // arguments were handed over; the caller ends.
    virtual Result<InstanceRole> acquire(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string> args)> on_second_start) = 0;
    // Gives the lock up (before a restart); safe to call more than once.
    virtual void release() = 0;
};

}  // namespace pelka::platform
