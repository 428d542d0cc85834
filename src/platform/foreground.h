// The foreground window of the desktop: which window has the focus, its title and
// the executable of its process, and bringing a window back to the front.
// Linux: EWMH (_NET_ACTIVE_WINDOW, _NET_WM_NAME, _NET_WM_PID, /proc/PID/exe).
// Thread safety: callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace pelka::platform {

using WindowId = uint64_t;

struct WindowInfo {
    WindowId id = 0;
    std::string title;
    int64_t pid = 0;       // 0 when unknown
    std::string exe_path;  // full path of the process's executable, empty when unknown
};

class Foreground {
  public:
    virtual ~Foreground() = default;
    virtual std::optional<WindowInfo> active_window() = 0;
    virtual Result<void> activate(WindowId id) = 0;
};

}  // namespace pelka::platform
