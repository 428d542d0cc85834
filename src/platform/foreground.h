// The foreground window of the desktop: which window has the focus, its title and
// the executable of its process, a window's class, and bringing a window back to
// the front.
// Linux: EWMH (_NET_ACTIVE_WINDOW, _NET_WM_NAME, _NET_WM_PID, /proc/PID/exe), WM_CLASS.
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

// The two parts of a window's class as its program names them (X11 WM_CLASS:
// the instance, often the program's name, and the class proper).
struct WindowClass {
    std::string instance;
    std::string class_name;
};

class Foreground {
  public:
    virtual ~Foreground() = default;
    virtual std::optional<WindowInfo> active_window() = 0;
    // None when the window is gone or names no class.
    virtual std::optional<WindowClass> window_class(WindowId id) = 0;
    virtual Result<void> activate(WindowId id) = 0;
};

}  // namespace pelka::platform
